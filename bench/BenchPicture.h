// Pictures for the benchmarks: an RGB JPEG of a given size written with the program's encoder, a
// gradient with noise (noise makes files larger, as photographs are), optionally with a comment
// segment such as the program's parameter record. Generated at run time, never committed.

#ifndef VARDEL_BENCH_PICTURE_H
#define VARDEL_BENCH_PICTURE_H

#include "JpegEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

/// Writes a width × height JPEG of quality `quality` to `path`: a gradient with noise of
/// amplitude `noise` (0–255), with `comment` as its comment segment when it is not null.
/// Ends the benchmark program when the file cannot be written.
inline void write_bench_jpeg(const std::string &path, int width, int height, int quality, int noise,
                             const char *comment = nullptr) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  // libjpeg's own handler would print its message and end the program; so does this one.
  JpegEncoder::Settings settings;
  settings.quality = quality;
  settings.comment = comment;
  settings.comment_length = comment ? strlen(comment) : 0;
  JpegEncoder encoder;
  if (encoder.start(f, width, height, settings) != 0)
    exit(1);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++)
      for (int c = 0; c < 3; c++) {
        int v = (x * 255 / width + y * 255 / height + c * 60) / 2 + (noise ? jitter(rng) : 0);
        row[static_cast<size_t>(x) * 3 + c] = static_cast<unsigned char>(v < 0     ? 0
                                                                         : v > 255 ? 255
                                                                                   : v);
      }
    if (encoder.write_row(row.data()) != 0)
      exit(1);
  }
  if (encoder.finish() != 0)
    exit(1);
  fclose(f);
}

#endif
