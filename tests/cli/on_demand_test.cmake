# The libraries the program loads only when a mode calls them: GDAL (a terrain),
# and the interactive module with the window toolkit, X11 and the font libraries (a window or the
# preferences' profiles), and the text module with pango and cairo (a labelled picture, -o, which
# runs without a display and loads no toolkit; Debian's cairo links the X11 client libraries,
# which it then loads but never connects with). None of them is among the program's needed
# libraries, and the hill export of a picture that carries its parameter record, as a script over
# many pictures runs it, loads none of them (the dynamic linker's own account, LD_DEBUG=files),
# with DISPLAY set or not.
# A function called without its forwarder (src/core/terrain/GdalLoader.cpp) would link its library again
# and fail this.
# Arguments: -DVARDEL=<program> -DPICTURE=<picture with the record> -DWORK=<scratch folder>

set(lazy libgdal libfltk libX11 libXft libfontconfig libfreetype vardel-interactive libpango
         libcairo vardel-text)

execute_process(COMMAND readelf -d "${VARDEL}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${VARDEL} failed: ${rc}")
endif()
foreach(lib ${lazy})
  if(dynamic MATCHES "NEEDED[^\n]*${lib}")
    message(FATAL_ERROR "the program needs ${lib} at start")
  endif()
endforeach()

# HOME without preferences, so that no profile can be looked up.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(display unset ":0")
  if(display STREQUAL "unset")
    set(env --unset=DISPLAY)
  else()
    set(env DISPLAY=${display})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} HOME=${WORK} LD_DEBUG=files
                          "${VARDEL}" -E "${PICTURE}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^#\n# name\theight\tx\ty\tdistance\tflags\n")
    message(FATAL_ERROR "vardel -E ${PICTURE} (DISPLAY ${display}): status ${rc}, said: ${out}")
  endif()
  foreach(lib ${lazy})
    if(err MATCHES "file=[^ \n]*${lib}")
      message(FATAL_ERROR "vardel -E (DISPLAY ${display}) loaded ${lib}")
    endif()
  endforeach()
endforeach()
# A labelled picture, without a display: the text module, and no window toolkit.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY HOME=${WORK} LD_DEBUG=files
                        "${VARDEL}" -o "${WORK}/labelled.svg" "${PICTURE}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "file=[^ \n]*vardel-text")
  message(FATAL_ERROR "vardel -o ${PICTURE}: status ${rc}, the text module not loaded")
endif()
foreach(lib libfltk vardel-interactive)
  if(err MATCHES "file=[^ \n]*${lib}")
    message(FATAL_ERROR "vardel -o loaded ${lib}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
