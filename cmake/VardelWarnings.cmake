# Compiler flags shared by every target: warnings, and the sanitizer and fuzzer instrumentation.

set(VARDEL_WARNING_FLAGS -Wall -Wextra -Wshadow)
if(VARDEL_WERROR)
  list(APPEND VARDEL_WARNING_FLAGS -Werror)
endif()

if(VARDEL_SANITIZE)
  # -O1 as the sanitizers' own documentation suggests: every check stays, stack traces stay
  # readable, and the tests run several times faster than unoptimised.
  set(VARDEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -O1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # float-cast-overflow is part of clang's "undefined" group; state it so gcc builds match.
    list(APPEND VARDEL_SANITIZER_FLAGS -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${VARDEL_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

if(VARDEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARDEL_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  # Coverage for the fuzzers in every library they call; the fuzzer main is linked per target.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# vardel_warnings: an interface target every vardel target links to pick up the warning flags.
add_library(vardel_warnings INTERFACE)
target_compile_options(vardel_warnings INTERFACE ${VARDEL_WARNING_FLAGS})
