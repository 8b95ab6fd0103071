# Installs the build and checks the layout; when the installation prefix lies inside the build
# tree (as in the test builds) it also runs the installed program from another folder, which
# must find share/vardel/vardel.dat through the prefix compiled into it.
# Arguments: -DBUILD_DIR=<build tree> -DPREFIX=<CMAKE_INSTALL_PREFIX of that tree>

string(FIND "${PREFIX}" "${BUILD_DIR}/" prefix_in_build)
if(prefix_in_build EQUAL 0)
  set(root "${PREFIX}")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
else()
  # Never touch a real prefix from a test: stage the installation instead.
  set(staging "${BUILD_DIR}/install-staging")
  set(root "${staging}${PREFIX}")
  file(REMOVE_RECURSE "${staging}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${staging}
                          ${CMAKE_COMMAND} --install "${BUILD_DIR}"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

foreach(f bin/vardel share/vardel/vardel.dat share/vardel/vardel.dat.NOTICE share/doc/vardel/README)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

if(prefix_in_build EQUAL 0)
  execute_process(COMMAND "${root}/bin/vardel" -p
                  WORKING_DIRECTORY /
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  file(REMOVE_RECURSE "${root}")
  if(NOT err STREQUAL "export: No image file given.\n" OR NOT rc EQUAL 1)
    message(FATAL_ERROR "installed vardel did not find its data file: status ${rc}, said: ${err}")
  endif()
else()
  file(REMOVE_RECURSE "${staging}")
endif()
