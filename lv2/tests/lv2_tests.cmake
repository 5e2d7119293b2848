# The plugin's tests: in-process through its descriptor (ctest), and a
# converter for the host tests of scripts/test.d/70-lv2.sh.
pkg_check_modules(LV2_SNDFILE IMPORTED_TARGET sndfile)
if(LV2_SNDFILE_FOUND)
  add_executable(peq_lv2_pcm ${CMAKE_CURRENT_SOURCE_DIR}/tests/pcm_tool.cpp)
  target_include_directories(peq_lv2_pcm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(peq_lv2_pcm PRIVATE PkgConfig::LV2_SNDFILE)
  peq_warnings(peq_lv2_pcm)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(peq_lv2_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/plugin_test.cpp)
target_include_directories(peq_lv2_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(peq_lv2_test PRIVATE PkgConfig::LV2 peq_settings peq_internal GTest::gtest
                      GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(peq_lv2_test PRIVATE PEQ_LV2_BINARY="$<TARGET_FILE:peq_lv2>")
add_dependencies(peq_lv2_test peq_lv2)
peq_warnings(peq_lv2_test)
gtest_discover_tests(peq_lv2_test TEST_PREFIX "lv2." DISCOVERY_TIMEOUT 60)
