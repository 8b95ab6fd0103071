// The screen dump: offscreen capture of a widget and its copy into an output image sink.

#include "ScreenDump.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

ScreenDump::ScreenDump(Fl_Widget *widget) : w(widget->w()), h(widget->h()), rgb(nullptr) {
  // The X server refuses pixmaps of no size or of more than 32767 pixels a side.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
    return;
  const int X = widget->x(), Y = widget->y();
  Fl::flush();
  // Drawn at the origin, its drawing lands at the origin of the surface.
  widget->position(0, 0);
  Fl_Offscreen off = fl_create_offscreen(w, h);
  // fl_begin_offscreen switches clipping off (it pushes "no clip"); fl_end_offscreen pops it.
  fl_begin_offscreen(off);
  // A view without a picture draws nothing: the dump is black then, not the pixmap's garbage.
  // The label font is current for the signature should the drawing select none.
  fl_rectf(0, 0, w, h, FL_BLACK);
  fl_font(FL_HELVETICA, 8);
  widget->redraw();
  widget->draw();
  fl_color(FL_YELLOW);
  fl_draw("created with vardel", w - 80, h - 10);
  rgb = fl_read_image(nullptr, 0, 0, w, h, 0);
  fl_end_offscreen();
  fl_delete_offscreen(off);
  widget->position(X, Y);
}

ScreenDump::~ScreenDump() { delete[] rgb; }

int ScreenDump::save(OutputImage *out) {
  if (!rgb)
    return 1;
  out->init(w, h); // a sink that failed here refuses everything and fails in done()
  for (int y = 0; y < h; y++) {
    const unsigned char *p = rgb + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; x++, p += 3)
      out->set_pixel(x, p[0] * 255, p[1] * 255, p[2] * 255);
    out->next_line();
  }
  return out->done();
}
