// Pixel sampling of decoded pictures.
//
// Bicubic: separable cubic convolution with the kernel parameter a = −1. Along one axis, with
// the four samples p0 … p3 at −1, 0, 1, 2 and t ∈ [0, 1) the position between p1 and p2:
//   A = p3 − p2 − p0 + p1
//   f(t) = p1 + (p2 − p0)·t + (p0 − p1 − A)·t² + A·t³
// the cubic through p1 (t = 0) and p2 (t = 1) with the slopes p2 − p0 and p3 − p1 there. The
// four rows are interpolated at dx, then their results at dy.

#include "ScanImage.h"

#include <cmath>
#include <cstdio>

namespace {

// Keys' cubic at t through p1, p2 (see the notation block).
inline double cubic(double p0, double p1, double p2, double p3, double t) {
  const double A = p3 - p2 - p0 + p1;
  return p1 + (p2 - p0) * t + (p0 - p1 - A) * t * t + A * t * t * t;
}

} // namespace

int ScanImage::get_pixel(const PixelImage *img, int x, int y, int *r, int *g, int *b) {
  const int chans = img->channels;
  if (chans == 0)
    return 1;
  if (x < 0 || x >= img->width || y < 0 || y >= img->height)
    return 1;
  if (chans != 1 && chans != 3) {
    printf("Not supported: chans=%d\n", chans);
    return 1;
  }
  const size_t stride = static_cast<size_t>(img->width) * chans;
  const unsigned char *p =
      img->data.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * chans;
  if (chans == 1) {
    *r = *g = *b = p[0] * 255;
  } else {
    *r = p[0] * 255;
    *g = p[1] * 255;
    *b = p[2] * 255;
  }
  return 0;
}

int ScanImage::get_pixel_nearest(const PixelImage *img, double x, double y, int *r, int *g,
                                 int *b) {
  // Half to even, the processor's default rounding. The range test also rejects NaN and
  // infinities before they are converted.
  const double rx = nearbyint(x), ry = nearbyint(y);
  if (!(rx >= 0.0 && rx < img->width && ry >= 0.0 && ry < img->height))
    return 1;
  return get_pixel(img, static_cast<int>(rx), static_cast<int>(ry), r, g, b);
}

int ScanImage::get_pixel_bicubic(const PixelImage *img, double x, double y, int *r, int *g,
                                 int *b) {
  const double fx = floor(x), fy = floor(y);
  // The 4 × 4 neighbourhood must lie inside the picture: 1 ≤ ⌊x⌋ ≤ width − 3 and the same for
  // y. Testing before the conversion keeps NaN and infinities out of the integer indices.
  if (!(fx >= 1.0 && fx <= img->width - 3.0 && fy >= 1.0 && fy <= img->height - 3.0))
    return 1;
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double dx = x - fx, dy = y - fy;

  double rows[3][4]; // per channel, the four row results at dx
  for (int j = 0; j < 4; j++) {
    int p[4][3];
    for (int i = 0; i < 4; i++) {
      if (get_pixel(img, ix - 1 + i, iy - 1 + j, &p[i][0], &p[i][1], &p[i][2]) != 0)
        return 1;
    }
    for (int c = 0; c < 3; c++)
      rows[c][j] = cubic(p[0][c], p[1][c], p[2][c], p[3][c], dx);
  }
  *r = static_cast<int>(nearbyint(cubic(rows[0][0], rows[0][1], rows[0][2], rows[0][3], dy)));
  *g = static_cast<int>(nearbyint(cubic(rows[1][0], rows[1][1], rows[1][2], rows[1][3], dy)));
  *b = static_cast<int>(nearbyint(cubic(rows[2][0], rows[2][1], rows[2][2], rows[2][3], dy)));
  return 0;
}

int ScanImage::get_pixel(const PixelImage *img, mode_t mode, double x, double y, int *r, int *g,
                         int *b) {
  if (!img)
    return 1;
  if (mode == BICUBIC)
    return get_pixel_bicubic(img, x, y, r, g, b);
  return get_pixel_nearest(img, x, y, r, g, b);
}
