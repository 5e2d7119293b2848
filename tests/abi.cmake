# The C interface and the delivered library, checked from outside.
#
#   abi_test     also compiles c_headers.c as strict C99: both public headers
#                in a C host that uses every record and runs a frame
#   abi.exports  libpeq.so defines the four entry points and vers_peq, nothing else
#   abi.imports  libpeq.so imports no allocation, C++ runtime or stdio symbol
#                and needs only libc and libm
#   abi.install  the installed package builds and runs examples/host.c, with
#                CMake (find_package(peq), peq::peq) and with pkg-config (peq.pc)

if(TARGET abi_test)
  target_sources(abi_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/c_headers.c)
  set_target_properties(abi_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/c_headers.c PROPERTIES
    COMPILE_OPTIONS "-std=c99;-pedantic;-Wall;-Wextra;-Werror")
endif()

set(peq_abi_symbols ${CMAKE_CURRENT_SOURCE_DIR}/abi_symbols.sh)
add_test(NAME abi.exports
         COMMAND sh ${peq_abi_symbols} exports $<TARGET_FILE:peq> ${CMAKE_NM})

# Sanitizer builds link their runtimes into libpeq.so on purpose.
if(NOT PEQ_SANITIZE)
  add_test(NAME abi.imports
           COMMAND sh ${peq_abi_symbols} imports $<TARGET_FILE:peq> ${CMAKE_NM} ${CMAKE_READELF})

  # The example host runs on the build machine only.
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME abi.install
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_check.sh
                     ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}/examples
                     ${CMAKE_CURRENT_BINARY_DIR}/install_check ${CMAKE_COMMAND}
                     ${CMAKE_C_COMPILER} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_GENERATOR})
    set_tests_properties(abi.install PROPERTIES TIMEOUT 300)
  endif()
endif()
