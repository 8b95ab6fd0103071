// Fl_Value_Dial: the toolkit's dial with its current value printed on the face, which the Left
// and Right keys also turn, one step at a time.

#ifndef VARDEL_FL_VALUE_DIAL_H
#define VARDEL_FL_VALUE_DIAL_H

#include <FL/Enumerations.H>
#include <FL/Fl_Dial.H>

/// A dial (value, range, step and the two pointer angles of Fl_Dial, whose angles are degrees
/// in the dial's frame: 0° points straight down and angles grow clockwise) that shows its value
/// as text centred about one text line below its top edge. Step 0.01 after construction. The
/// label is not drawn.
class Fl_Value_Dial : public Fl_Dial {
  uchar textfont_;
  uchar textsize_;
  unsigned textcolor_;

public:
  /// As Fl_Dial, then step 0.01, text in FL_HELVETICA, 10 pixels, FL_BLACK.
  Fl_Value_Dial(int X, int Y, int W, int H, const char *l = nullptr);
  ~Fl_Value_Dial() override;

  Fl_Font textfont() const { return static_cast<Fl_Font>(textfont_); }
  void textfont(Fl_Font f) { textfont_ = static_cast<uchar>(f); }
  /// Size of the value text, pixels.
  Fl_Fontsize textsize() const { return textsize_; }
  void textsize(Fl_Fontsize s) { textsize_ = static_cast<uchar>(s); }
  Fl_Color textcolor() const { return static_cast<Fl_Color>(textcolor_); }
  void textcolor(Fl_Color c) { textcolor_ = c; }

  /// Box, dial inside the box's borders, then the value text (in the inactive shade of the text
  /// colour when the widget or a parent is inactive).
  void draw() override;
  /// Left and Right change the value by one step, clamped to the range, as a drag followed by a
  /// release, so the callback runs as when() asks (by default once per change). Focus is taken
  /// only while the toolkit's visible focus is on. Mouse events go to the dial.
  int handle(int event) override;
};

#endif
