# 32-bit ARM builds with the NEON cascade choose it at run time. Under a core
# without NEON (qemu's Cortex-R5F: VFP, no Advanced SIMD) the same programs
# must pick another path and still match the plain loop: no NEON instruction
# may run before the HWCAP test.
if(PEQ_NEON_AT_RUN_TIME AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "qemu-arm")
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 peq_qemu)
  foreach(prog fastpath_test golden_test)
    add_test(NAME neon_runtime.${prog}_without_neon
             COMMAND ${peq_qemu} -cpu cortex-r5f -L ${PEQ_TARGET_ROOT} $<TARGET_FILE:${prog}>)
  endforeach()
endif()
