# vardel_add_test(<ctest name> SOURCES <files...> LABELS <labels...> [LIBS <targets...>]
#                 [DISPLAY] [HOME] [WHOLE] [SERIAL] [RESOURCE_LOCK <locks...>]
#                 [TIMEOUT <seconds>])
# Builds one GoogleTest program from the sources with the test support library and registers
# each of its test cases as a CTest test of its own, named <ctest name>.<Suite>.<Case> (e.g.
# core/Hill.Hill.Parse), so that `ctest -R core/Hill` selects the program and a failure names the
# case. The cases are listed by running the program with --gtest_list_tests after it is built;
# listing runs no test and opens no display.
#   LABELS         the labels of every case (core, ui, cli, slow).
#   DISPLAY        every case runs on a virtual X server of its own (tests/support/with-xvfb),
#                  so cases of one program can run at the same time.
#   HOME           HOME is <build>/tests/home-<name> (a folder of this program's own, kept
#                  between runs) instead of the user's. The cases of the program share it, so
#                  they hold a lock on it and run one after the other, as they did in one process.
#   WHOLE          the program is one CTest test named <ctest name>, for programs whose cases
#                  share set-up too costly to repeat in a process per case.
#   SERIAL         every case runs with no other test beside it (RUN_SERIAL): for the tests that
#                  drive the real program through a window manager with synthesized pointer and
#                  key events, whose steps the test can see only as "everything at rest", which
#                  a machine busy with the other tests' processes blurs.
#   RESOURCE_LOCK  locks held by every case, for tests that must not run at the same time as
#                  other tests holding the same lock.
#   TIMEOUT        seconds each case (or the whole program) may run, 300 unless given.
# Every case has XDG_CACHE_HOME=<build>/tests/cache, so the data files' hill indexes it makes
# stay in the build tree, and XDG_DATA_HOME=<build>/tests/data-home, which holds no fetched data.
# In the sanitizer build the leak check skips the toolkit's and fontconfig's own leaks
# (tests/lsan.supp); display tests use the slow unwinder, which names those libraries' frames
# (they keep no frame pointers).

include(GoogleTest)

find_program(VARDEL_XVFB Xvfb)
set(VARDEL_WITH_XVFB "${PROJECT_SOURCE_DIR}/tests/support/with-xvfb")

function(vardel_add_test name)
  cmake_parse_arguments(T "DISPLAY;HOME;WHOLE;SERIAL" "TIMEOUT" "SOURCES;LABELS;LIBS;RESOURCE_LOCK"
                        ${ARGN})
  string(REPLACE "/" "_" target "test_${name}")
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE vardel_test_support ${T_LIBS} vardel_warnings)
  if(T_DISPLAY)
    if(NOT VARDEL_XVFB)
      message(FATAL_ERROR "${name} needs Xvfb (Debian: xvfb)")
    endif()
    # The program, when CTest or the test listing runs it, runs inside with-xvfb.
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR "${VARDEL_WITH_XVFB}")
  endif()

  # What every case gets: labels, environment, locks and time limit. The hill index of every
  # data file a case reads goes to the build tree, never to the user's cache folder.
  set(env "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/tests/cache")
  # Data fetched by vardel-fetch into the user's folder must not change what the tests see.
  list(APPEND env "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/tests/data-home")
  set(locks ${T_RESOURCE_LOCK})
  if(T_HOME)
    string(REPLACE "/" "_" home_name "home-${name}")
    set(home "${CMAKE_CURRENT_BINARY_DIR}/${home_name}")
    file(MAKE_DIRECTORY "${home}")
    list(APPEND env "HOME=${home}")
    list(APPEND locks "${home_name}")
  endif()
  if(VARDEL_SANITIZE)
    # The libraries' own leaks (tests/lsan.supp), also in the programs the test starts.
    set(lsan "suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    if(T_DISPLAY)
      string(APPEND lsan ":fast_unwind_on_malloc=0")
    endif()
    list(APPEND env "LSAN_OPTIONS=${lsan}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()

  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()

  if(T_WHOLE)
    # add_test puts the target's CROSSCOMPILING_EMULATOR (with-xvfb) in front of the program.
    add_test(NAME ${name} COMMAND ${target})
    set_property(TEST ${name} PROPERTY LABELS "${T_LABELS}")
    set_property(TEST ${name} PROPERTY TIMEOUT "${T_TIMEOUT}")
    set_property(TEST ${name} PROPERTY ENVIRONMENT "${env}")
    set_property(TEST ${name} PROPERTY RESOURCE_LOCK "${locks}")
    set_property(TEST ${name} PROPERTY RUN_SERIAL ${serial})
    return()
  endif()

  # The cases' properties are set by a CTest script of our own that runs after the list of cases
  # is read: gtest_discover_tests's own PROPERTIES loses the list separators in values with more
  # than one item (labels, environment, locks). Bracket arguments keep the values as they are.
  set(list_var "${target}_TESTS")
  gtest_discover_tests(${target}
    TEST_PREFIX "${name}."
    TEST_LIST ${list_var}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60)
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
  file(WRITE "${props_file}"
    "if(${list_var})\n"
    "  set_tests_properties(\${${list_var}} PROPERTIES\n"
    "    LABELS [==[${T_LABELS}]==]\n"
    "    TIMEOUT [==[${T_TIMEOUT}]==]\n"
    "    ENVIRONMENT [==[${env}]==]\n"
    "    RESOURCE_LOCK [==[${locks}]==]\n"
    "    RUN_SERIAL ${serial})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()
