# ARM builds: the delivered library must run on a processor without an FPU
# and need nothing but libc and libm (scripts/check_arm_library.sh).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(peq_arm_check ${PROJECT_SOURCE_DIR}/scripts/check_arm_library.sh)
  set(peq_arm_tools OBJDUMP=${CMAKE_OBJDUMP} READELF=${CMAKE_READELF})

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
endif()
