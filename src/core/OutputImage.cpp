// The row protocol of the image sinks and its guards.

#include "OutputImage.h"

#include "FileReplacement.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

OutputImage::OutputImage() : W(0), H(0), line(0), initialized(0) {}

OutputImage::~OutputImage() {}

// W and H are set before init_internal runs because the sinks size their buffers and files from
// them.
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

// Passes on only the pixels marked as set; a refused pixel makes the result 1 but does not stop
// the rest of the row.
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
  // Ends the row in progress. The result is dropped because it is 1 when all H rows were already
  // ended, so done_internal must report earlier sink failures itself.
  next_line();
  return done_internal();
}

unsigned char *OutputImage::allocate_row(const char *file, size_t bytes_per_pixel) const {
  const size_t w = W > 0 ? static_cast<size_t>(W) : 0;
  unsigned char *row = nullptr;
  // The division keeps the product from wrapping around. A width of 0 or less still gets one byte,
  // so null means only that memory ran out; the caller releases the row with free.
  if (w <= SIZE_MAX / bytes_per_pixel)
    row = static_cast<unsigned char *>(calloc(w > 0 ? w * bytes_per_pixel : 1, 1));
  if (!row)
    fprintf(stderr, "can't write %s: not enough memory for a row of %d pixels\n", file, W);
  return row;
}

// The caller owns the returned object and must delete it; null means the file could not be
// created.
FileReplacement *OutputImage::create_replacement(const char *file) {
  FileReplacement::Options options;
  options.open_like_fopen = true;
  FileReplacement *output = new FileReplacement(file, options);
  if (output->create() != 0) {
    delete output;
    return nullptr;
  }
  return output;
}
