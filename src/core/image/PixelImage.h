// PixelImage: a decoded picture in memory, and the JPEG decoder that fills one from a file.

#ifndef VARDEL_PIXELIMAGE_H
#define VARDEL_PIXELIMAGE_H

#include <cstddef>
#include <string>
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

/// The largest decoded picture decode_jpeg_file takes by default: 2^31 − 1 bytes. The window
/// toolkit's image made over the pixels (Fl_RGB_Image) computes offsets into them as int, so
/// a picture of more bytes could not be shown, and a crafted frame header (up to 65500 × 65500
/// pixels, 12.9 GB) must not make the decoder allocate what no real picture needs. A 20000 ×
/// 20000 RGB picture (1.2 GB) fits; so does anything up to about 26700 × 26700 pixels.
constexpr size_t max_decoded_bytes = 2147483647;

/// Whether `width` × `height` pixels of `channels` bytes each take at most `limit` bytes,
/// decided without computing the product (which may overflow). A picture with no pixels fits.
bool decoded_size_fits(unsigned long width, unsigned long height, unsigned channels, size_t limit);

/// Decodes the JPEG file `file` into `out` through libjpeg, with the library's default
/// decompression settings and RGB output (3 channels for every picture, grey ones included),
/// as the window toolkit's own JPEG reader does. A file that cannot be opened gives an empty
/// picture quietly. A picture whose frame header declares more than `max_bytes` bytes of
/// decoded pixels (width × height × 3; see decoded_size_fits) is refused before anything is
/// allocated, with the line `JPEG file "<file>" is too large: <w> x <h> pixels need <n> bytes,
/// more than <max_bytes>.` on standard error. A file that does not decode (not a JPEG, cut
/// before its scan, a precision, process or colour space libjpeg cannot turn into 8-bit RGB:
/// CMYK, YCCK, 12-bit, lossless; or pixels that do not fit in memory) gives an empty picture
/// and the line `JPEG file "<file>" is too large or contains errors!` followed by an empty
/// line on standard error, once for an error before decompression started and 11 times for one
/// after, as the toolkit's reader repeats its clean-up. libjpeg's warnings (a file cut short
/// in its scan, corrupt data) are not shown; such a file decodes as far as libjpeg can read it.
/// 0 when `out` holds the pixels, 1 when it is empty.
/// A file that is not a regular file (a FIFO, a device, a directory) is not read: an empty
/// picture, quietly, as for a file that cannot be opened.
/// With `messages` the lines go there (appended) instead of standard error, so that pictures
/// decoded at the same time can be reported one after another in their own order.
int decode_jpeg_file(const char *file, PixelImage *out, size_t max_bytes = max_decoded_bytes,
                     std::string *messages = nullptr);

/// The size of the JPEG file `file` from its markers, without decoding its scans: `out` gets
/// width, height and 3 channels but no bytes. The file is read as decode_jpeg_file reads it up
/// to the start of decompression, with the same refusals and messages: a missing frame header
/// or scan, a size beyond `max_bytes`, a colour space or precision libjpeg cannot turn into
/// 8-bit RGB. Errors inside the entropy-coded data are not looked for (decode_jpeg_file would
/// meet them while decoding). 0 with the size, 1 with `out` empty.
int read_jpeg_size(const char *file, PixelImage *out, size_t max_bytes = max_decoded_bytes,
                   std::string *messages = nullptr);

#endif
