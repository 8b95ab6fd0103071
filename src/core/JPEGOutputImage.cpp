// The JPEG sink: the JPEG encoder fed one row at a time, into a temporary file that replaces
// the target when the picture is complete.

#include "JPEGOutputImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

JPEGOutputImage::JPEGOutputImage(const char *f, int q)
    : row(nullptr), file(strdup(f)), output(nullptr), quality(q), failed(false) {}

JPEGOutputImage::~JPEGOutputImage() {
  encoder.abort();
  delete output; // gives up an unfinished file
  free(row);
  free(file);
}

void JPEGOutputImage::fail() {
  fprintf(stderr, "can't write %s\n", file ? file : "(no name)");
  encoder.abort();
  delete output;
  output = nullptr;
  free(row);
  row = nullptr;
  failed = true;
}

int JPEGOutputImage::init_internal() {
  free(row);
  row = nullptr;
  failed = false;
  // A new picture gives up an unfinished one.
  encoder.abort();
  delete output;
  output = nullptr;
  if (!file) {
    perror("strdup");
    return 1;
  }
  row = allocate_row(file, 3);
  if (!row)
    return 1;
  output = create_replacement(file);
  if (!output) {
    free(row);
    row = nullptr;
    return 1;
  }
  FILE *fp = output->stream();
  if (!fp) {
    fail();
    return 1;
  }
  JpegEncoder::Settings settings;
  settings.quality = quality;
  if (encoder.start(fp, W, H, settings) != 0) {
    fail();
    return 1;
  }
  return 0;
}

int JPEGOutputImage::set_pixel_internal(int x, int r, int g, int b) {
  if (!row || failed)
    return 1;
  unsigned char *p = row + 3 * static_cast<size_t>(x);
  p[0] = static_cast<unsigned char>(clamp_component(r) / 255);
  p[1] = static_cast<unsigned char>(clamp_component(g) / 255);
  p[2] = static_cast<unsigned char>(clamp_component(b) / 255);
  return 0;
}

int JPEGOutputImage::next_line_internal() {
  if (failed || !output)
    return 1;
  if (encoder.write_row(row) != 0) {
    fail();
    return 1;
  }
  memset(row, 0, static_cast<size_t>(W) * 3);
  return 0;
}

int JPEGOutputImage::done_internal() {
  if (failed || !output)
    return 1;
  // Rows the caller never completed come out black, so the file has the size announced in init.
  memset(row, 0, static_cast<size_t>(W) * 3);
  while (encoder.rows_written() < H) {
    if (encoder.write_row(row) != 0) {
      fail();
      return 1;
    }
  }
  // Writes the rest of the data and flushes the file; a write error is libjpeg's.
  if (encoder.finish() != 0) {
    fail();
    return 1;
  }
  int bad = output->sync();
  if (output->close() != 0 && !bad) {
    perror("write");
    bad = 1;
  }
  if (bad) {
    fail();
    return 1;
  }
  free(row);
  row = nullptr;
  bad = output->commit();
  delete output;
  output = nullptr;
  if (bad) {
    fprintf(stderr, "can't write %s\n", file);
    failed = true;
    return 1;
  }
  return 0;
}
