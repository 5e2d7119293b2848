# ARM builds: the delivered library needs nothing but libc and libm
# (scripts/check_arm_library.sh). Built for the soft-float ABI (the processor
# without an FPU) it must also hold no FPU instruction; a hard-float build
# (armhf, AArch64) is meant to use its FPU. The choice follows the float ABI
# the compiler is set to (__SOFTFP__ is defined for -mfloat-abi=soft only),
# not the processor's name.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
  include(CheckSymbolExists)
  check_symbol_exists(__SOFTFP__ "" PEQ_SOFT_FLOAT_ABI)
  set(peq_arm_check ${PROJECT_SOURCE_DIR}/scripts/check_arm_library.sh)
  set(peq_arm_tools OBJDUMP=${CMAKE_OBJDUMP} READELF=${CMAKE_READELF})

  if(PEQ_SOFT_FLOAT_ABI)
    add_test(NAME arm_library.no_fpu_libc_libm_only
             COMMAND bash ${peq_arm_check} $<TARGET_FILE:peq> $<TARGET_FILE:peq_static>)
    set_tests_properties(arm_library.no_fpu_libc_libm_only PROPERTIES
                         ENVIRONMENT "${peq_arm_tools}")

    # The check itself must see VFP code: one double product built for an FPU.
    set(peq_vfp_probe ${CMAKE_CURRENT_BINARY_DIR}/vfp_probe.o)
    add_test(NAME arm_library.check_rejects_vfp_code
             COMMAND bash -c "echo 'double f(double a) { return a * 3.0; }' | \
${CMAKE_C_COMPILER} -x c -O2 -march=armv7-a -mfpu=vfpv3 -mfloat-abi=softfp -c - -o ${peq_vfp_probe} \
&& ! bash ${peq_arm_check} ${peq_vfp_probe}")
    set_tests_properties(arm_library.check_rejects_vfp_code PROPERTIES
                         ENVIRONMENT "${peq_arm_tools}")
  else()
    add_test(NAME arm_library.libc_libm_only
             COMMAND bash ${peq_arm_check} --fpu-allowed $<TARGET_FILE:peq> $<TARGET_FILE:peq_static>)
    set_tests_properties(arm_library.libc_libm_only PROPERTIES
                         ENVIRONMENT "${peq_arm_tools}")
  endif()
endif()
