# The plugin's tests: in-process through its descriptor (ctest), and a
# converter for the host tests of scripts/test.d/70-lv2.sh.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LV2_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(peq_lv2_pcm ${CMAKE_CURRENT_SOURCE_DIR}/tests/pcm_tool.cpp)
target_include_directories(peq_lv2_pcm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(peq_lv2_pcm PRIVATE PkgConfig::LV2_SNDFILE)
peq_warnings(peq_lv2_pcm)
