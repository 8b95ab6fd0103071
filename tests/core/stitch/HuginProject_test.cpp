// The conversion of the lens distortion to Hugin's radial polynomial, checked against the
// program's own projection: both models put the same direction at nearly the same pixel.

#include "HuginProject.h"

#include "Projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Hugin's pixel radius of a direction at angle θ from the axis, from its model as documented
// with the project format: r = g·s·tan θ / R_h, radius R_h · r · (a·r³ + b·r² + c·r + d),
// d = 1 − a − b − c (an independent formula, not the fit's algebra).
double hugin_radius(const HuginLens &l, double s, double Rh, double theta) {
  const double r = l.focal_factor * s * std::tan(theta) / Rh;
  const double d = 1 - l.a - l.b - l.c;
  return Rh * r * (((l.a * r + l.b) * r + l.c) * r + d);
}

TEST(HuginLens, SamePixelsAsTheProgramsModelWithinTheStatedError) {
  struct Row {
    double k0, k1;
    double bound; // pixels: the largest difference expected, and where it comes from
  };
  const Row rows[] = {
      {0.0, 0.0, 1e-6},    // no distortion: a = b = c = 0 exactly
      {-0.012, 0.0, 1e-6}, // the demo's lens: k0 alone is Hugin's b, exact
      {0.05, 0.0, 1e-6},   // pincushion, exact
      // k1's r⁵ term has no counterpart in Hugin's cubic: fitted, measured 0.018 and 0.050 px
      // on this frame; the bounds leave room for rounding of the fit, not for another model.
      {-0.05, 0.02, 0.025},
      {-0.1, 0.05, 0.06},
  };
  const int w = 1600, h = 1067;
  const double s = 1600.0, Rh = 533.5;
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "k0 " << row.k0 << ", k1 " << row.k1);
    const HuginLens lens = hugin_lens(row.k0, row.k1, s, w, h);
    EXPECT_LE(lens.max_error, row.bound);
    EXPECT_LE(lens.rms_error, lens.max_error);
    // Directions along the diagonal out to the corner: the program's pixel radius from its
    // rectilinear projection (camera at bearing 0, nick 0, no roll), against Hugin's.
    double worst = 0;
    Camera camera;
    camera.view = {0, s, 0, 0, row.k0, row.k1, 0};
    for (int i = 0; i <= 200; i++) {
      const double m_view = i / 200.0 * 0.45, m_nick = -m_view * 0.6;
      const projection::Pixel p = projection::project(camera, {m_view, m_nick});
      const double x = p.x, y = p.y;
      const double ours = std::hypot(x, y);
      if (std::fabs(x) > w / 2.0 || std::fabs(y) > h / 2.0)
        break;
      // θ from the camera axis of the direction (bearing m_view, elevation m_nick).
      const double theta = std::acos(std::cos(m_nick) * std::cos(m_view));
      worst = std::max(worst, std::fabs(hugin_radius(lens, s, Rh, theta) - ours));
    }
    // The grid's figure holds for these directions too (a little slack for points between
    // the grid's).
    EXPECT_LE(worst, lens.max_error * 1.1 + 1e-6);
    printf("k0 %g k1 %g: a %.6g b %.6g c %.6g g %.8f, max %.4f px, rms %.4f px\n", row.k0, row.k1,
           lens.a, lens.b, lens.c, lens.focal_factor, lens.max_error, lens.rms_error);
  }
}

} // namespace
