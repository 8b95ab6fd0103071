// LabelFont: the font of the image view's labels, as the toolkit measures it: bold Helvetica,
// italic for a hill the terrain hides, as the labelled picture draws its names.

#ifndef VARDEL_LABELFONT_H
#define VARDEL_LABELFONT_H

#include <FL/Enumerations.H>

/// Measurements of the label font by the toolkit (fl_font, fl_width, fl_height, fl_descent) at
/// `size` pixels (the em square). They need the toolkit's display, which the toolkit opens on
/// first use and without which it ends the program: only the interactive mode measures text
/// this way. Text is UTF-8 and measured as plain text: '@', '&', '_', '/' and '\\' are ordinary
/// characters. The caller's font stays selected.
class LabelFont {
public:
  /// The toolkit's font of a label: FL_HELVETICA_BOLD, FL_HELVETICA_BOLD_ITALIC when `hidden`.
  static Fl_Font font(bool hidden) { return hidden ? FL_HELVETICA_BOLD_ITALIC : FL_HELVETICA_BOLD; }
  /// Advance width of the NUL-terminated UTF-8 text `s`, in pixels, as fl_width(s) gives it.
  /// 0 for nullptr or "".
  static double text_width(const char *s, int size, bool hidden);
  /// Line height, in pixels: the font's ascent plus descent, as fl_height() gives it.
  static int line_height(int size, bool hidden);
  /// The font's descent below the baseline, pixels (fl_descent()).
  static int descent(int size, bool hidden);
};

#endif
