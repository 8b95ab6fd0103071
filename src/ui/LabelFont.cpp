// LabelFont: the label font measured by the toolkit.

#include "LabelFont.h"

#include <FL/fl_draw.H>

namespace {

// Selects the label font in the toolkit for one measurement and restores the caller's font, so
// that measuring inside a widget's draw() leaves its font alone.
class ToolkitLabelFont {
public:
  ToolkitLabelFont(Fl_Font font, Fl_Fontsize size)
      : font_(fl_font()), size_(fl_size()), selected_font_(font), selected_size_(size) {
    fl_font(font, size);
  }
  ~ToolkitLabelFont() {
    if (size_ > 0 && (font_ != selected_font_ || size_ != selected_size_))
      fl_font(font_, size_);
  }
  ToolkitLabelFont(const ToolkitLabelFont &) = delete;
  ToolkitLabelFont &operator=(const ToolkitLabelFont &) = delete;

private:
  Fl_Font font_;
  Fl_Fontsize size_;
  Fl_Font selected_font_;
  Fl_Fontsize selected_size_;
};

} // namespace

double LabelFont::text_width(const char *s, int size, bool hidden) {
  if (!s || !*s)
    return 0;
  ToolkitLabelFont selected(font(hidden), size);
  return fl_width(s);
}

int LabelFont::line_height(int size, bool hidden) {
  ToolkitLabelFont selected(font(hidden), size);
  return fl_height();
}

int LabelFont::descent(int size, bool hidden) {
  ToolkitLabelFont selected(font(hidden), size);
  return fl_descent();
}
