# vardel_add_test(<ctest name> SOURCES <files...> LABELS <labels...> [LIBS <targets...>] [DISPLAY])
# Builds one GoogleTest program from the sources with the test support library and registers it
# with CTest under the given name (e.g. core/Hill) and labels (core, ui, cli, slow). DISPLAY runs
# the program on a virtual X server of its own (tests/support/with-xvfb). In the sanitizer build
# the leak check skips the toolkit's and fontconfig's own leaks (tests/lsan.supp); display tests
# use the slow unwinder, which names those libraries' frames (they keep no frame pointers).

find_program(VARDEL_XVFB Xvfb)
set(VARDEL_WITH_XVFB "${PROJECT_SOURCE_DIR}/tests/support/with-xvfb")

function(vardel_add_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LABELS;LIBS" ${ARGN})
  string(REPLACE "/" "_" target "test_${name}")
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE vardel_test_support ${T_LIBS} vardel_warnings)
  if(T_DISPLAY)
    if(NOT VARDEL_XVFB)
      message(FATAL_ERROR "${name} needs Xvfb (Debian: xvfb)")
    endif()
    add_test(NAME ${name} COMMAND ${VARDEL_WITH_XVFB} $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${name} COMMAND ${target})
  endif()
  if(VARDEL_SANITIZE)
    # The libraries' own leaks (tests/lsan.supp), also in the programs the test starts.
    set(lsan "suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    if(T_DISPLAY)
      string(APPEND lsan ":fast_unwind_on_malloc=0")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "LSAN_OPTIONS=${lsan}")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
endfunction()
