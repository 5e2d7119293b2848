# 32-bit x86 with SSE2 double arithmetic: 4-byte pointers like the ARM
# target, and no x87 extended precision that could round a design
# differently from the 64-bit host.
#
#   cmake -S . -B build/x86-32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
#
# Compiler: Debian's g++-i686-linux-gnu (a cross compiler, which unlike
# g++-multilib can be installed together with the ARM one). Programs run
# natively through the target's own loader and libraries in
# /usr/i686-linux-gnu when the kernel runs 32-bit x86 code; otherwise under
# qemu-i386 (qemu-user). Natively is preferred: besides being fast, qemu-i386
# 7.2 livelocks when eight guest threads spin on an atomic (threads_test).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PEQ_TARGET_TRIPLE i686-linux-gnu)
set(PEQ_TARGET_ROOT /usr/${PEQ_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${PEQ_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEQ_TARGET_TRIPLE}-g++)

# SSE2 for every double operation, everywhere (the library's own targets add
# the same through PEQ_FP_FLAGS); the test programs' references too.
# The stack usage files (.su, .ci next to each object) feed
# scripts/stack_usage.py.
set(PEQ_TARGET_FLAGS "-msse2 -mfpmath=sse -fstack-usage -fcallgraph-info=su")
set(CMAKE_C_FLAGS_INIT "${PEQ_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PEQ_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${PEQ_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(PEQ_TARGET_LOADER ${PEQ_TARGET_ROOT}/lib/ld-linux.so.2)
execute_process(COMMAND ${PEQ_TARGET_LOADER} --version
                RESULT_VARIABLE peq_native_32 OUTPUT_QUIET ERROR_QUIET)
if(peq_native_32 EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PEQ_TARGET_LOADER} --library-path ${PEQ_TARGET_ROOT}/lib)
else()
  find_program(PEQ_QEMU qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PEQ_QEMU} -L ${PEQ_TARGET_ROOT})
endif()
