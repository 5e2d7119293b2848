# The long-stream test plays an hour of audio per run on the host. Under
# sanitizers or an emulator that takes too long for CI, so those builds
# default to a shorter stream; PEQ_LONG_STREAM_SECONDS overrides either.
if(TARGET long_stream_test AND (PEQ_SANITIZE OR CMAKE_CROSSCOMPILING))
  target_compile_definitions(long_stream_test PRIVATE PEQ_LONG_STREAM_DEFAULT_SECONDS=120)
endif()
