# The long-stream test plays an hour of audio per run on the host. Under
# sanitizers (about 10x slower) or an emulator (qemu-arm, about 40x) that takes
# too long for CI, so those builds default to shorter streams;
# PEQ_LONG_STREAM_SECONDS overrides any default at run time.
if(TARGET long_stream_test)
  if(CMAKE_CROSSCOMPILING)
    target_compile_definitions(long_stream_test PRIVATE PEQ_LONG_STREAM_DEFAULT_SECONDS=30)
  elseif(PEQ_SANITIZE)
    target_compile_definitions(long_stream_test PRIVATE PEQ_LONG_STREAM_DEFAULT_SECONDS=120)
  endif()
endif()
