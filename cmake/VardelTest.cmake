# vardel_add_test(<ctest name> SOURCES <files...> LABELS <labels...> [LIBS <targets...>])
# Builds one GoogleTest program from the sources with the test support library and registers it
# with CTest under the given name (e.g. core/Hill) and labels (core, ui, cli, slow).

function(vardel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LABELS;LIBS" ${ARGN})
  string(REPLACE "/" "_" target "test_${name}")
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE vardel_test_support ${T_LIBS} vardel_warnings)
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
endfunction()
