// LabelFont: measures text in the font of the mountain labels, FL_HELVETICA at 8 pixels, with or
// without an X display.

#ifndef VARDEL_LABELFONT_H
#define VARDEL_LABELFONT_H

#include <string>

/// Measurements of the label font. With an X display, the toolkit measures (fl_font(FL_HELVETICA,
/// 8), fl_width, fl_height). Without one, where the toolkit would end the program, the same font
/// is found through fontconfig and measured with FreeType the way the toolkit's Xft backend does,
/// so both give the same numbers and the batch modes lay out labels as the window does.
/// Text is UTF-8 and measured as plain text: '@', '&', '_', '/' and '\\' are ordinary characters.
class LabelFont {
public:
  /// Advance width of the NUL-terminated UTF-8 text `s`, in pixels, truncated toward zero as an
  /// int from fl_width(s). 0 for nullptr or "".
  static int text_width(const char *s);
  /// Line height, in pixels: the font's ascent plus descent, as fl_height() gives it.
  static int line_height();

  /// Chooses the path for all later measurements. true (the default): the toolkit when an X
  /// display can be opened, else FreeType. false: FreeType even when a display is there (tests
  /// compare the two paths with it).
  static void use_display(bool allowed);
  /// Whether the next measurement uses the toolkit (true) or FreeType (false). The first call
  /// that needs to know tries to open the display named by $DISPLAY, once per process.
  static bool uses_display();
  /// The font file the FreeType path measures with, as fontconfig resolved it (opens it if
  /// needed). Empty when no font could be opened (then every measurement is 0,
  /// and one line on standard error said why).
  static std::string font_file();
};

#endif
