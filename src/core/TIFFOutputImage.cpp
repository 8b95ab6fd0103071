// The TIFF sink: one deflate-compressed strip per row, written through libtiff into a temporary
// file that replaces the target when the picture is complete.
//
// Sample scales: components arrive as c = v × 255 with v an 8-bit value (0 … 65025). 8-bit
// samples store c / 255 = v; 16-bit samples store c × 257 / 255 = v × 257, the usual widening
// of 8-bit data (255 → 65535). The fourth sample is full (255 or 65535) for every pixel set.

#include "TIFFOutputImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TIFFOutputImage::TIFFOutputImage(const char *f, int b)
    : bitspersample(b == 16 ? 16 : 8), row(nullptr), file(strdup(f)), tiff(nullptr),
      output(nullptr), strips(0), failed(false) {}

TIFFOutputImage::~TIFFOutputImage() {
  close_output();
  free(row);
  free(file);
}

size_t TIFFOutputImage::row_size() const {
  return (W > 0 ? static_cast<size_t>(W) : 0) * 4 * static_cast<size_t>(bitspersample / 8);
}

void TIFFOutputImage::close_output() {
  if (tiff) {
    TIFFClose(tiff);
    tiff = nullptr;
  }
  delete output; // gives up an unfinished file
  output = nullptr;
}

void TIFFOutputImage::fail() {
  fprintf(stderr, "can't write %s\n", file ? file : "(no name)");
  close_output();
  free(row);
  row = nullptr;
  failed = true;
}

int TIFFOutputImage::init_internal() {
  free(row);
  row = nullptr;
  failed = false;
  strips = 0;
  // A new picture gives up an unfinished one.
  close_output();
  if (!file) {
    perror("strdup");
    return 1;
  }
  row = allocate_row(file, 4 * static_cast<size_t>(bitspersample / 8));
  if (!row)
    return 1;
  output = create_replacement(file);
  if (!output) {
    free(row);
    row = nullptr;
    return 1;
  }
  // libtiff names the file in its messages: the user's path, not the temporary one. The handle
  // owns the descriptor from here on (TIFFClose closes it), unless the opening fails.
  tiff = TIFFFdOpen(output->fd(), file, "w");
  if (!tiff) {
    fail();
    return 1;
  }
  output->release_descriptor();
  // Unassociated alpha: the colour samples are not premultiplied by the coverage.
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  const uint32_t width = static_cast<uint32_t>(W > 0 ? W : 0);
  const uint32_t height = static_cast<uint32_t>(H > 0 ? H : 0);
  if (!TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) ||
      !TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) ||
      !TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) ||
      !TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
      !TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) ||
      !TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1)) ||
      !TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitspersample)) ||
      !TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(4)) ||
      !TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra)) {
    fail();
    return 1;
  }
  return 0;
}

int TIFFOutputImage::set_pixel_internal(int x, int r, int g, int b) {
  if (!row || failed)
    return 1;
  r = clamp_component(r);
  g = clamp_component(g);
  b = clamp_component(b);
  const size_t i = 4 * static_cast<size_t>(x);
  if (bitspersample == 16) {
    uint16_t *p = reinterpret_cast<uint16_t *>(row) + i;
    p[0] = static_cast<uint16_t>(r * 257 / 255);
    p[1] = static_cast<uint16_t>(g * 257 / 255);
    p[2] = static_cast<uint16_t>(b * 257 / 255);
    p[3] = 65535;
  } else {
    unsigned char *p = row + i;
    p[0] = static_cast<unsigned char>(r / 255);
    p[1] = static_cast<unsigned char>(g / 255);
    p[2] = static_cast<unsigned char>(b / 255);
    p[3] = 255;
  }
  return 0;
}

int TIFFOutputImage::write_row() {
  if (TIFFWriteEncodedStrip(tiff, static_cast<uint32_t>(strips), row,
                            static_cast<tmsize_t>(row_size())) < 0)
    return 1;
  strips++;
  return 0;
}

int TIFFOutputImage::next_line_internal() {
  if (failed || !tiff)
    return 1;
  if (write_row() != 0) {
    fail();
    return 1;
  }
  memset(row, 0, row_size());
  return 0;
}

int TIFFOutputImage::done_internal() {
  if (failed || !tiff)
    return 1;
  // Rows the caller never completed come out empty (all samples 0), so the file has every strip.
  memset(row, 0, row_size());
  while (strips < H) {
    if (write_row() != 0) {
      fail();
      return 1;
    }
  }
  // Writes the directory; then the data must be on disk before the rename.
  if (!TIFFFlush(tiff)) {
    fail();
    return 1;
  }
  TIFFClose(tiff);
  tiff = nullptr;
  if (output->sync() != 0) {
    fail();
    return 1;
  }
  free(row);
  row = nullptr;
  int bad = output->commit();
  delete output;
  output = nullptr;
  if (bad) {
    fprintf(stderr, "can't write %s\n", file);
    failed = true;
    return 1;
  }
  return 0;
}
