# Finds FLTK 1.3 with its image library and defines the imported target vardel::fltk.
# Debian installs the headers in the default include path and the shared libraries carry
# their own X11 dependencies, so the two libraries are all there is to link.

find_path(FLTK_INCLUDE_DIR FL/Fl.H)
find_library(FLTK_BASE_LIBRARY NAMES fltk)
find_library(FLTK_IMAGES_LIBRARY NAMES fltk_images)
find_package(X11 REQUIRED)
if(NOT FLTK_INCLUDE_DIR OR NOT FLTK_BASE_LIBRARY OR NOT FLTK_IMAGES_LIBRARY)
  message(FATAL_ERROR "FLTK 1.3 with its image library not found (Debian: libfltk1.3-dev)")
endif()

add_library(vardel::fltk INTERFACE IMPORTED)
set_target_properties(vardel::fltk PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${FLTK_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${FLTK_IMAGES_LIBRARY};${FLTK_BASE_LIBRARY};${X11_LIBRARIES}")
