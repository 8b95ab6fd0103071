// The value dial: the toolkit's dial, its value drawn as text on the face, arrow keys to turn it.

#include "Fl_Value_Dial.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

Fl_Value_Dial::Fl_Value_Dial(int X, int Y, int W, int H, const char *l)
    : Fl_Dial(X, Y, W, H, l), textfont_(FL_HELVETICA), textsize_(10), textcolor_(FL_BLACK) {
  step(1, 100);
}

Fl_Value_Dial::~Fl_Value_Dial() = default;

void Fl_Value_Dial::draw() {
  const int X = x(), Y = y(), W = w(), H = h();
  if (damage() & FL_DAMAGE_ALL)
    draw_box(box(), X, Y, W, H, color());
  Fl_Dial::draw(X + Fl::box_dx(box()), Y + Fl::box_dy(box()), W - Fl::box_dw(box()),
                H - Fl::box_dh(box()));
  char buf[128];
  format(buf);
  fl_font(textfont(), textsize());
  fl_color(active_r() ? textcolor() : fl_inactive(textcolor()));
  // Top-aligned one line height (less 2 pixels) below the top edge: on the face of the dial.
  fl_draw(buf, X, Y + fl_height() - 2, W, H, FL_ALIGN_TOP, nullptr, 1);
}

int Fl_Value_Dial::handle(int event) {
  switch (event) {
  case FL_ENTER:
  case FL_LEAVE: return 1;
  case FL_FOCUS:
  case FL_UNFOCUS:
    if (Fl::visible_focus()) {
      redraw();
      return 1;
    }
    return 0;
  case FL_KEYBOARD: {
    int n;
    switch (Fl::event_key()) {
    case FL_Left: n = -1; break;
    case FL_Right: n = 1; break;
    default: return 0;
    }
    handle_drag(clamp(increment(value(), n)));
    handle_release();
    return 1;
  }
  default: return Fl_Dial::handle(event);
  }
}
