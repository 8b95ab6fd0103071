// PixelImage: a decoded picture in memory, and the JPEG decoder that fills one from a file.

#ifndef VARDEL_PIXELIMAGE_H
#define VARDEL_PIXELIMAGE_H

#include <vector>

/// Pixels of a picture: `height` rows from the top, each of `width` pixels from the left, each
/// pixel `channels` bytes (1: grey, 3: red, green, blue), rows packed without padding. Pixel
/// (i, j) starts at byte (j · width + i) · channels of `data`. An empty picture has no bytes and
/// width and height 0.
struct PixelImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<unsigned char> data;

  bool empty() const { return width <= 0 || height <= 0; }
  /// Empties the picture (no bytes, 0 × 0 × 0).
  void clear();
};

/// Decodes the JPEG file `file` into `out` through libjpeg, with the library's default
/// decompression settings and RGB output (3 channels for every picture, grey ones included),
/// as the window toolkit's own JPEG reader does. A file that cannot be opened gives an empty
/// picture quietly; a file that does not decode (or whose pixels do not fit in memory) gives an
/// empty picture and the line `JPEG file "<file>" is too large or contains errors!` followed by
/// an empty line on standard error, once for an error before decompression started and 11 times
/// for one after, as the toolkit's reader repeats its clean-up. libjpeg's warnings (a file cut
/// short, corrupt data) are not shown; such a file decodes as far as libjpeg can read it.
/// 0 when `out` holds the pixels, 1 when it is empty.
/// A file that is not a regular file (a FIFO, a device, a directory) is not read: an empty
/// picture, quietly, as for a file that cannot be opened.
int decode_jpeg_file(const char *file, PixelImage *out);

#endif
