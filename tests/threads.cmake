# The threads test starts std::threads.
if(TARGET threads_test)
  find_package(Threads REQUIRED)
  target_link_libraries(threads_test PRIVATE Threads::Threads)
endif()
