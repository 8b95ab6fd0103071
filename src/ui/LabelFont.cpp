// LabelFont: the label font measured by the toolkit.

#include "LabelFont.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

namespace {

const Fl_Font kFont = FL_HELVETICA;
const Fl_Fontsize kSize = 8; // pixels

// Selects the label font in the toolkit for one measurement and restores the caller's font, so
// that measuring inside a widget's draw() leaves its font alone.
class ToolkitLabelFont {
public:
  ToolkitLabelFont() : font_(fl_font()), size_(fl_size()) { fl_font(kFont, kSize); }
  ~ToolkitLabelFont() {
    if (size_ > 0 && (font_ != kFont || size_ != kSize))
      fl_font(font_, size_);
  }
  ToolkitLabelFont(const ToolkitLabelFont &) = delete;
  ToolkitLabelFont &operator=(const ToolkitLabelFont &) = delete;

private:
  Fl_Font font_;
  Fl_Fontsize size_;
};

} // namespace

int LabelFont::text_width(const char *s) {
  if (!s || !*s)
    return 0;
  ToolkitLabelFont selected;
  return int(fl_width(s));
}

int LabelFont::line_height() {
  ToolkitLabelFont selected;
  return fl_height();
}
