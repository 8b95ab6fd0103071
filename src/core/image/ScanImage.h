// ScanImage: the colour a decoded picture shows at a point between pixel centres, by nearest
// pixel or by bicubic interpolation, on the sinks' scale 0 … 65025.

#ifndef VARDEL_SCANIMAGE_H
#define VARDEL_SCANIMAGE_H

#include "PixelImage.h"

/// Pixel (i, j) is column i, row j from the top left; its centre is the point (i, j). Pictures
/// with 1 (grey) or 3 (RGB) channels are read. Colours are 8-bit values × 255; a grey pixel
/// gives r = g = b.
class ScanImage {
public:
  typedef enum : int {
    NEAREST = 0, ///< the pixel whose centre is nearest (coordinates rounded half to even)
    BICUBIC = 1  ///< cubic convolution over the 4 × 4 pixels around the point (a = −1)
  } mode_t;

  /// Samples `img` at (x, y) with `mode` (any value other than BICUBIC samples as NEAREST).
  /// 0 with *r, *g, *b set; 1 when there is no colour: outside the picture, too near its edge
  /// for the 4 × 4 neighbourhood (BICUBIC needs 1 ≤ x < width − 2, 1 ≤ y < height − 2), a NaN
  /// or infinite coordinate, no or an empty picture, or a picture with another number of
  /// channels ("Not supported: chans=<channels>" on standard output). BICUBIC results are not
  /// clamped: near hard edges they leave 0 … 65025 and the caller clamps.
  static int get_pixel(const PixelImage *img, mode_t mode, double x, double y, int *r, int *g,
                       int *b);

private:
  static int get_pixel_nearest(const PixelImage *img, double x, double y, int *r, int *g, int *b);
  static int get_pixel_bicubic(const PixelImage *img, double x, double y, int *r, int *g, int *b);
  /// The pixel (x, y) itself, or 1 outside the picture or for an unsupported picture.
  static int get_pixel(const PixelImage *img, int x, int y, int *r, int *g, int *b);
};

#endif
