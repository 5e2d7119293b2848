# GoogleTest for a cross build. Debian's libgtest-dev holds host libraries
# only, so the target's gtest and gtest_main are built from the sources that
# the googletest package ships, with the target's compiler.
#
# Test programs run through CMAKE_CROSSCOMPILING_EMULATOR. Their tests are
# listed when ctest runs (PRE_TEST) rather than right after each link, so a
# build never has to start the emulator.
set(PEQ_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${PEQ_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${PEQ_GTEST_SOURCE} has no GoogleTest sources: install the "
                      "googletest package (scripts/deps.sh) or set PEQ_GTEST_SOURCE")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${PEQ_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

foreach(lib gtest gtest_main gmock gmock_main)
  if(TARGET ${lib} AND NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
