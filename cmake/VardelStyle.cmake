# style/format: every C++ source and header of the project is as clang-format (.clang-format at
# the top) writes it. Registered with the tests; fails naming the files that differ.

find_program(VARDEL_CLANG_FORMAT clang-format)
if(NOT VARDEL_CLANG_FORMAT)
  message(FATAL_ERROR "the tests need clang-format (scripts/install-deps installs it)")
endif()

file(GLOB_RECURSE VARDEL_STYLE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
  ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
  ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h
  ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h)

add_test(NAME style/format
  COMMAND ${VARDEL_CLANG_FORMAT} --dry-run --Werror ${VARDEL_STYLE_SOURCES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(style/format PROPERTIES LABELS "core;style")
