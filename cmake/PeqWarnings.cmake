# Strict warnings on the project's own targets only. GCC's -Wconversion
# leaves signedness changes (int index into a container) to
# -Wsign-conversion in C++; clang's -Wconversion turns that on too. Both
# compilers hold the code to the same set: GCC's.
function(peq_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wshadow -Werror
    $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)
endfunction()
