// ScanImage: nearest and bicubic sampling of in-memory pictures: rounding, the usable areas,
// exact values at pixel centres, the overshoot at hard edges, grey pictures, undefined
// coordinates and pictures of unsupported kinds.

#include <gtest/gtest.h>

#include "ScanImage.h"

#include "TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const ScanImage::mode_t N = ScanImage::NEAREST, B = ScanImage::BICUBIC;

// A picture of w × h pixels with `d` bytes per pixel whose packed bytes are `bytes`.
struct Picture {
  std::vector<unsigned char> bytes;
  PixelImage pixels;
  const PixelImage *img = &pixels;
  Picture(int w, int h, int d, std::vector<unsigned char> b) : bytes(b) {
    pixels.width = w;
    pixels.height = h;
    pixels.channels = d;
    pixels.data = std::move(b);
  }
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;
};

// An RGB picture of w × h pixels with random bytes.
std::vector<unsigned char> random_rgb(int w, int h, std::mt19937 &rng) {
  std::vector<unsigned char> b(static_cast<size_t>(w) * h * 3);
  for (unsigned char &c : b)
    c = static_cast<unsigned char>(rng() % 256);
  return b;
}

struct Colour {
  int ret = -1, r = 0, g = 0, b = 0;
};
Colour sample(const PixelImage *img, ScanImage::mode_t m, double x, double y) {
  Colour c;
  c.ret = ScanImage::get_pixel(img, m, x, y, &c.r, &c.g, &c.b);
  return c;
}

// Collects what is written to standard output (file descriptor 1) while it lives.
class StdoutCapture {
public:
  StdoutCapture() {
    char name[] = "/tmp/vardel-stdout-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    fflush(stdout);
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
  }
  std::string text() {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    std::string t = vt::read_file(path_);
    unlink(path_.c_str());
    return t;
  }

private:
  int saved_;
  std::string path_;
};

// Rounding of NEAREST: half to even, and the picture's edges. Each row: point, expected result,
// and the pixel it reads; derived by hand from round-half-to-even on a 6 × 4 and a 5 × 3 picture.
TEST(ScanImage, NearestRoundsHalfToEven) {
  std::mt19937 rng = vt::test_rng();
  Picture even(6, 4, 3, random_rgb(6, 4, rng));
  Picture odd(5, 3, 3, random_rgb(5, 3, rng));
  struct Row {
    Picture *p;
    double x, y;
    int ret, px, py;
    const char *why;
  } rows[] = {
      {&even, -0.5, 0, 0, 0, 0, "-0.5 rounds to 0: the first column still serves"},
      {&even, -0.6, 0, 1, 0, 0, "-0.6 rounds to -1: outside"},
      {&even, 0, -0.5, 0, 0, 0, "-0.5 rounds to row 0"},
      {&even, 5, 0, 0, 5, 0, "last column"},
      {&even, 5.5, 0, 1, 0, 0, "width - 0.5 = 5.5 rounds to 6 = width: outside"},
      {&odd, 4.5, 0, 0, 4, 0, "odd width 5: 4.5 rounds to 4, still inside"},
      {&even, 2.5, 1.5, 0, 2, 2, "2.5 rounds to 2, 1.5 to 2"},
      {&even, 3.5, 2.5, 0, 4, 2, "3.5 rounds to 4, 2.5 to 2"},
      {&even, 1.49, 0.51, 0, 1, 1, "ordinary rounding away from halves"},
      {&even, 0, 3.5, 1, 0, 0, "3.5 rounds to 4 = height: outside"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.why);
    Colour c = sample(row.p->img, N, row.x, row.y);
    ASSERT_EQ(c.ret, row.ret);
    if (row.ret != 0)
      continue;
    const unsigned char *px = &row.p->bytes[(row.py * row.p->img->width + row.px) * 3];
    EXPECT_EQ(c.r, px[0] * 255);
    EXPECT_EQ(c.g, px[1] * 255);
    EXPECT_EQ(c.b, px[2] * 255);
  }
}

// The bicubic sample needs columns ⌊x⌋ − 1 … ⌊x⌋ + 2 and the same rows: the usable area is
// 1 ≤ x < width − 2 and 1 ≤ y < height − 2. Points just inside and just outside each bound.
TEST(ScanImage, BicubicUsableArea) {
  std::mt19937 rng = vt::test_rng();
  const int w = 9, h = 7;
  Picture p(w, h, 3, random_rgb(w, h, rng));
  const double in = 1e-9; // a hair inside a bound
  struct Row {
    double x, y;
    int ret;
    const char *why;
  } rows[] = {
      {1, 1, 0, "top left of the area"},
      {0.5, 3, 1, "needs column -1"},
      {1 - in, 3, 1, "just left of the area"},
      {w - 2 - in, 3, 0, "just left of width - 2"},
      {w - 2, 3, 1, "needs column width"},
      {3, 0.5, 1, "needs row -1"},
      {3, h - 2 - in, 0, "just above height - 2"},
      {3, h - 2, 1, "needs row height"},
      {-20, 3, 1, "far outside"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(sample(p.img, B, row.x, row.y).ret, row.ret);
  }
}

// At an exact pixel centre the cubic passes through the pixel: its values × 255.
TEST(ScanImage, BicubicAtPixelCentresGivesThePixel) {
  std::mt19937 rng = vt::test_rng();
  const int w = 8, h = 6;
  Picture p(w, h, 3, random_rgb(w, h, rng));
  for (int j = 1; j <= h - 3; j++)
    for (int i = 1; i <= w - 3; i++) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      Colour c = sample(p.img, B, i, j);
      ASSERT_EQ(c.ret, 0);
      const unsigned char *px = &p.bytes[(j * w + i) * 3];
      EXPECT_EQ(c.r, px[0] * 255);
      EXPECT_EQ(c.g, px[1] * 255);
      EXPECT_EQ(c.b, px[2] * 255);
    }
}

// Keys' cubic convolution kernel with a = −1 in its weight form, an independent formula for
// the same interpolation:
//   W(s) = (a + 2)|s|³ − (a + 3)|s|² + 1        for |s| ≤ 1
//   W(s) = a|s|³ − 5a|s|² + 8a|s| − 4a          for 1 < |s| < 2
double keys_weight(double s) {
  const double a = -1.0;
  s = fabs(s);
  if (s <= 1)
    return (a + 2) * s * s * s - (a + 3) * s * s + 1;
  if (s < 2)
    return a * s * s * s - 5 * a * s * s + 8 * a * s - 4 * a;
  return 0;
}

// Random points of the usable area against the weight form. The program rounds its value to an
// integer, so it lies within half a unit (plus rounding noise of the two forms) of the reference.
TEST(ScanImage, BicubicMatchesTheKernelWeights) {
  std::mt19937 rng = vt::test_rng();
  const int w = 12, h = 10;
  Picture p(w, h, 3, random_rgb(w, h, rng));
  std::uniform_real_distribution<double> ux(1, w - 2), uy(1, h - 2);
  const double tolerance = 0.5 + 1e-6; // integer rounding of the result
  for (int n = 0; n < 200; n++) {
    const double x = ux(rng), y = uy(rng);
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    Colour c = sample(p.img, B, x, y);
    ASSERT_EQ(c.ret, 0);
    const int ix = static_cast<int>(floor(x)), iy = static_cast<int>(floor(y));
    double ref[3] = {0, 0, 0};
    for (int j = iy - 1; j <= iy + 2; j++)
      for (int i = ix - 1; i <= ix + 2; i++) {
        const double wgt = keys_weight(x - i) * keys_weight(y - j);
        for (int k = 0; k < 3; k++)
          ref[k] += wgt * p.bytes[(j * w + i) * 3 + k] * 255;
      }
    EXPECT_NEAR(c.r, ref[0], tolerance);
    EXPECT_NEAR(c.g, ref[1], tolerance);
    EXPECT_NEAR(c.b, ref[2], tolerance);
  }
}

// On a uniform picture the kernel's weights sum to 1: the uniform value everywhere.
TEST(ScanImage, BicubicOnAUniformPicture) {
  const int w = 10, h = 8;
  std::vector<unsigned char> b(w * h * 3);
  for (size_t i = 0; i < b.size(); i += 3) {
    b[i] = 200;
    b[i + 1] = 17;
    b[i + 2] = 255;
  }
  Picture p(w, h, 3, b);
  std::mt19937 rng = vt::test_rng();
  std::uniform_real_distribution<double> ux(1, w - 2), uy(1, h - 2);
  for (int n = 0; n < 100; n++) {
    Colour c = sample(p.img, B, ux(rng), uy(rng));
    ASSERT_EQ(c.ret, 0);
    EXPECT_EQ(c.r, 200 * 255);
    EXPECT_EQ(c.g, 17 * 255);
    EXPECT_EQ(c.b, 255 * 255);
  }
}

// Hard edges overshoot and are not clamped here. Columns 0, 0, 0, 255 (all rows) at dx = 2/3:
// 65025 · ((2/3)³ − (2/3)²) = −9633.3, rounded −9633. Columns 255, 255, 255, 0 at dx = 2/3:
// 65025 · (1 + (2/3)² − (2/3)³) = 74658.3, rounded 74658.
TEST(ScanImage, BicubicOvershootsAtHardEdges) {
  struct Row {
    unsigned char cols[4];
    int want;
  } rows[] = {{{0, 0, 0, 255}, -9633}, {{255, 255, 255, 0}, 74658}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.want);
    std::vector<unsigned char> b;
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++)
        for (int k = 0; k < 3; k++)
          b.push_back(row.cols[x]);
    Picture p(4, 4, 3, b);
    Colour c = sample(p.img, B, 1 + 2.0 / 3.0, 1.25);
    ASSERT_EQ(c.ret, 0);
    EXPECT_EQ(c.r, row.want);
    EXPECT_EQ(c.g, row.want);
    EXPECT_EQ(c.b, row.want);
  }
}

// A grey picture (one channel) gives the same value in red, green and blue, by both methods.
TEST(ScanImage, GreyPictureGivesEqualComponents) {
  std::mt19937 rng = vt::test_rng();
  const int w = 7, h = 6;
  std::vector<unsigned char> b(w * h);
  for (unsigned char &c : b)
    c = static_cast<unsigned char>(rng() % 256);
  Picture p(w, h, 1, b);
  Colour n = sample(p.img, N, 3, 2);
  ASSERT_EQ(n.ret, 0);
  EXPECT_EQ(n.r, b[2 * w + 3] * 255);
  EXPECT_EQ(n.g, n.r);
  EXPECT_EQ(n.b, n.r);
  Colour c = sample(p.img, B, 2.3, 2.6);
  ASSERT_EQ(c.ret, 0);
  EXPECT_EQ(c.g, c.r);
  EXPECT_EQ(c.b, c.r);
}

// Undefined and infinite coordinates have no colour, with either method (and any other mode
// value samples as NEAREST).
TEST(ScanImage, UndefinedCoordinates) {
  std::mt19937 rng = vt::test_rng();
  Picture p(8, 8, 3, random_rgb(8, 8, rng));
  const double nan = std::nan(""), inf = INFINITY;
  const ScanImage::mode_t other = static_cast<ScanImage::mode_t>(7);
  for (ScanImage::mode_t m : {N, B, other}) {
    SCOPED_TRACE(static_cast<int>(m));
    EXPECT_EQ(sample(p.img, m, nan, 3).ret, 1);
    EXPECT_EQ(sample(p.img, m, 3, nan).ret, 1);
    EXPECT_EQ(sample(p.img, m, inf, 3).ret, 1);
    EXPECT_EQ(sample(p.img, m, 3, -inf).ret, 1);
    EXPECT_EQ(sample(p.img, m, 1e300, 3).ret, 1);
  }
  // The other mode value reads the nearest pixel: (2.5, 3) reads column 2.
  Colour c = sample(p.img, other, 2.5, 3);
  ASSERT_EQ(c.ret, 0);
  EXPECT_EQ(c.r, p.bytes[(3 * 8 + 2) * 3] * 255);
}

// Empty pictures give no colour quietly; pictures with another number of channels are named on
// standard output.
TEST(ScanImage, UnsupportedAndEmptyPictures) {
  PixelImage empty;
  Picture four(4, 4, 4, std::vector<unsigned char>(4 * 4 * 4, 128));
  Picture two(4, 4, 2, std::vector<unsigned char>(4 * 4 * 2, 128));
  StdoutCapture out;
  EXPECT_EQ(sample(&empty, N, 0, 0).ret, 1);
  EXPECT_EQ(sample(&empty, B, 0, 0).ret, 1);
  EXPECT_EQ(sample(four.img, N, 1, 1).ret, 1);
  EXPECT_EQ(sample(two.img, B, 1.5, 1.5).ret, 1);
  EXPECT_EQ(sample(nullptr, N, 1, 1).ret, 1);
  EXPECT_EQ(out.text(), "Not supported: chans=4\nNot supported: chans=2\n");
}

} // namespace
