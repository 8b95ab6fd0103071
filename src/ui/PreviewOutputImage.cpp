// The preview sink: the picture kept in memory and drawn as an RGB image.

#include "PreviewOutputImage.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>

PreviewOutputImage::PreviewOutputImage(int X, int Y, int width, int height)
    : OutputImage(), Fl_Widget(X, Y, width, height), data(nullptr), d(3) {}

PreviewOutputImage::~PreviewOutputImage() { free(data); }

int PreviewOutputImage::init_internal() {
  free(data);
  data = nullptr;
  if (W <= 0 || H <= 0)
    return 1;
  data = static_cast<unsigned char *>(calloc(static_cast<size_t>(W) * static_cast<size_t>(H), d));
  if (!data)
    return 1;
  size(W, H);
  return 0;
}

int PreviewOutputImage::set_pixel_internal(int x, int r, int g, int b) {
  if (!data)
    return 1;
  unsigned char *p = data + (static_cast<size_t>(line) * W + x) * d;
  p[0] = static_cast<unsigned char>(clamp_component(r) / 255);
  p[1] = static_cast<unsigned char>(clamp_component(g) / 255);
  p[2] = static_cast<unsigned char>(clamp_component(b) / 255);
  return 0;
}

int PreviewOutputImage::next_line_internal() {
  if (line % 10 == 0) {
    redraw();
    Fl::check();
  }
  return 0;
}

void PreviewOutputImage::draw() {
  if (!data)
    return;
  // The picture is W × H; a widget resized since init shows no more than that.
  const int dw = std::min(w(), W), dh = std::min(h(), H);
  fl_push_clip(x(), y(), w(), h());
  if (dw > 0 && dh > 0)
    fl_draw_image(data, x(), y(), dw, dh, d, W * d);
  fl_pop_clip();
}
