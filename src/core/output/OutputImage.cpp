// The row protocol of the image sinks and its guards.

#include "OutputImage.h"

#include <cstdint>

OutputImage::OutputImage() : W(0), H(0), line(0), initialized(0) {}

OutputImage::~OutputImage() {}

int OutputImage::init(int w, int h) {
  W = w;
  H = h;
  line = 0;
  int ret = init_internal();
  if (ret == 0)
    initialized = 1;
  return ret;
}

int OutputImage::set_pixel(int x, int r, int g, int b) {
  // A row beyond the H rows has nowhere to go: the preview would write past its picture.
  if (!initialized || x < 0 || x >= W || line >= H)
    return 1;
  return set_pixel_internal(x, r, g, b);
}

int OutputImage::set_row(const RowPixel *row) {
  if (!initialized || line >= H)
    return 1;
  return set_row_internal(row);
}

int OutputImage::set_row_internal(const RowPixel *row) {
  int refused = 0;
  for (int x = 0; x < W; x++)
    if (row[x].set && set_pixel_internal(x, row[x].r, row[x].g, row[x].b) != 0)
      refused = 1;
  return refused;
}

int OutputImage::next_line() {
  if (!initialized)
    return 1;
  if (line++ < H)
    return next_line_internal();
  return 1;
}

int OutputImage::done() {
  if (!initialized)
    return 1;
  next_line();
  return done_internal();
}
