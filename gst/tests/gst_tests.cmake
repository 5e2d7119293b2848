# Tests of the element, with GStreamer's check framework. They find the plugin
# through GST_PLUGIN_PATH (the build folder) and keep their own registry file,
# so they depend neither on installed plugins of ours nor on the user's cache.

pkg_check_modules(GST_CHECK IMPORTED_TARGET gstreamer-check-1.0)
if(NOT GST_CHECK_FOUND)
  message(STATUS "GStreamer element: gstreamer-check-1.0 not found, element tests not built")
  return()
endif()

add_executable(gst_peq_element_test ${CMAKE_CURRENT_LIST_DIR}/peq_element_test.c)
target_link_libraries(gst_peq_element_test PRIVATE PkgConfig::GST_CHECK PkgConfig::GST peq_internal)
target_compile_options(gst_peq_element_test PRIVATE -Wall -Wextra -Werror)
add_dependencies(gst_peq_element_test gstpeq)

# Environment of one test: the plugin folder, a private registry and preset dir.
function(gstpeq_test_env test)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT
    "GST_PLUGIN_PATH=$<TARGET_FILE_DIR:gstpeq>;GST_PLUGIN_PATH_1_0=$<TARGET_FILE_DIR:gstpeq>;GST_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/${test}.registry;GST_REGISTRY_1_0=${CMAKE_CURRENT_BINARY_DIR}/${test}.registry;GST_REGISTRY_FORK=no;XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/${test}.data;GST_DEBUG=*:1"
    SKIP_RETURN_CODE 77
    TIMEOUT 120)
endfunction()

add_test(NAME gst.element COMMAND gst_peq_element_test)
gstpeq_test_env(gst.element)

# gst-launch-1.0 over a generated WAV against `peq process` on the same file.
add_test(NAME gst.pipeline
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pipeline_test.sh
          ${PROJECT_BINARY_DIR}/tools/peq
          ${CMAKE_CURRENT_BINARY_DIR}/pipeline)
gstpeq_test_env(gst.pipeline)

# Property changes from other threads while the element streams; in a
# ThreadSanitizer build with GLib's locks made visible by a preloaded shim.
add_executable(gst_peq_stress_test ${CMAKE_CURRENT_LIST_DIR}/peq_stress_test.c)
target_link_libraries(gst_peq_stress_test PRIVATE PkgConfig::GST_CHECK PkgConfig::GST)
target_compile_options(gst_peq_stress_test PRIVATE -Wall -Wextra -Werror)
add_dependencies(gst_peq_stress_test gstpeq)
add_test(NAME gst.stress COMMAND gst_peq_stress_test)
gstpeq_test_env(gst.stress)
if(PEQ_SANITIZE MATCHES "thread")
  add_library(gst_tsan_glib_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/tsan_glib_shim.c)
  target_link_libraries(gst_tsan_glib_shim PRIVATE PkgConfig::GST ${CMAKE_DL_LIBS})
  set_property(TEST gst.stress APPEND PROPERTY ENVIRONMENT
    "LD_PRELOAD=$<TARGET_FILE:gst_tsan_glib_shim>")
endif()
