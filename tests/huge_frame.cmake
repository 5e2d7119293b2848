# The frame of nearly 2^31 samples (tests/huge_frame.cpp) needs 4 GiB of
# memory and about two minutes (the mono lane pipeline at ~10 ns a sample,
# twice per count): 64-bit host builds only, without
# sanitizers (and never under an emulator).
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT PEQ_SANITIZE)
  add_executable(huge_frame_test ${CMAKE_CURRENT_SOURCE_DIR}/huge_frame.cpp)
  target_link_libraries(huge_frame_test PRIVATE peq_internal GTest::gtest GTest::gtest_main)
  target_include_directories(huge_frame_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  peq_warnings(huge_frame_test)
  gtest_discover_tests(huge_frame_test TEST_PREFIX "huge_frame_test." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 900)
endif()
