# Installs the build and checks the layout; when the installation prefix lies inside the build
# tree (as in the test builds) it also runs the installed program from another folder, which
# must find share/vardel/vardel.dat through the prefix compiled into it, and its interactive
# module <libdir>/vardel/vardel-interactive.so.
# Arguments: -DBUILD_DIR=<build tree> -DPREFIX=<CMAKE_INSTALL_PREFIX of that tree>,
# -DLIBDIR=<CMAKE_INSTALL_LIBDIR>, and the
# checkers found at configure time, empty when absent: -DGROFF=<groff> -DAPPSTREAMCLI=<appstreamcli>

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

foreach(f bin/vardel bin/vardel-peaks bin/vardel-render bin/vardel-fetch ${LIBDIR}/vardel/vardel-interactive.so
          share/vardel/vardel.dat share/vardel/vardel.dat.NOTICE share/doc/vardel/README
          share/doc/vardel/README.html
          share/man/man1/vardel.1 share/man/man1/vardel-peaks.1 share/man/man1/vardel-render.1
          share/man/man1/vardel-fetch.1
          share/applications/org.vardel.vardel.desktop
          share/metainfo/org.vardel.vardel.metainfo.xml)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The manual pages carry the version and format without a warning; the desktop entry opens
# JPEG pictures with the installed program; the AppStream file names that entry.
foreach(page vardel vardel-peaks vardel-render vardel-fetch)
  file(READ "${root}/share/man/man1/${page}.1" text)
  if(text MATCHES "@[A-Z_]+@" OR NOT text MATCHES "\\.TH [^\n]* \"vardel [0-9]+\\.[0-9]+\\.[0-9]+\"")
    message(FATAL_ERROR "${page}.1: placeholders left or no version in its title line")
  endif()
  if(GROFF)
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z "${root}/share/man/man1/${page}.1"
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
      message(FATAL_ERROR "${page}.1 does not format cleanly: ${err}")
    endif()
  endif()
endforeach()
file(STRINGS "${root}/share/applications/org.vardel.vardel.desktop" desktop)
foreach(line "Type=Application" "Exec=vardel %f" "MimeType=image/jpeg;")
  list(FIND desktop "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "org.vardel.vardel.desktop lacks ${line}")
  endif()
endforeach()
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net
                          "${root}/share/metainfo/org.vardel.vardel.metainfo.xml"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "org.vardel.vardel.metainfo.xml is not valid: ${out}${err}")
  endif()
endif()

if(prefix_in_build EQUAL 0)
  execute_process(COMMAND "${root}/bin/vardel" -p
                  WORKING_DIRECTORY /
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(NOT err STREQUAL "export: No image file given.\n" OR NOT rc EQUAL 1)
    message(FATAL_ERROR "installed vardel did not find its data file: status ${rc}, said: ${err}")
  endif()
  # The interactive mode without a display: the module is opened and the toolkit, finding no
  # display, ends the program.
  set(home "${BUILD_DIR}/install-home")
  file(MAKE_DIRECTORY "${home}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY HOME=${home}
                          "${root}/bin/vardel"
                  WORKING_DIRECTORY /
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  file(REMOVE_RECURSE "${home}" "${root}")
  if(NOT err MATCHES "^Can't open display" OR NOT rc EQUAL 1)
    message(FATAL_ERROR "installed vardel did not open its interactive module: status ${rc}, said: ${err}")
  endif()
else()
  file(REMOVE_RECURSE "${staging}")
endif()
