// Pictures for the benchmarks: an RGB JPEG of a given size written with libjpeg, a gradient with
// noise (noise makes files larger, as photographs are), optionally with a comment segment such as
// the program's parameter record. Generated at run time, never committed.

#ifndef VARDEL_BENCH_PICTURE_H
#define VARDEL_BENCH_PICTURE_H

#include <cstdio> // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

/// Writes a width × height JPEG of quality `quality` to `path`: a gradient with noise of
/// amplitude `noise` (0–255), with `comment` as its comment segment when it is not null.
/// Ends the benchmark program when the file cannot be written.
inline void write_bench_jpeg(const std::string &path, int width, int height, int quality,
                             int noise, const char *comment = nullptr) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (comment)
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET *>(comment),
                      static_cast<unsigned>(strlen(comment)));
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++)
      for (int c = 0; c < 3; c++) {
        int v = (x * 255 / width + y * 255 / height + c * 60) / 2 + (noise ? jitter(rng) : 0);
        row[static_cast<size_t>(x) * 3 + c] = static_cast<JSAMPLE>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(f);
}

#endif
