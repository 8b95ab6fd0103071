// LabelFont: measures text in the font of the mountain labels, FL_HELVETICA at 8 pixels.

#ifndef VARDEL_LABELFONT_H
#define VARDEL_LABELFONT_H

/// Measurements of the label font by the toolkit (fl_font(FL_HELVETICA, 8), fl_width,
/// fl_height). They need the toolkit's display, which the toolkit opens on first use and
/// without which it ends the program: only the interactive mode places labels, the batch modes
/// do not measure text. Text is UTF-8 and measured as plain text: '@', '&', '_', '/' and '\\'
/// are ordinary characters. The caller's font stays selected.
class LabelFont {
public:
  /// Advance width of the NUL-terminated UTF-8 text `s`, in pixels, truncated toward zero as an
  /// int from fl_width(s). 0 for nullptr or "".
  static int text_width(const char *s);
  /// Line height, in pixels: the font's ascent plus descent, as fl_height() gives it.
  static int line_height();
};

#endif
