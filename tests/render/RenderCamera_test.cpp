// RenderCamera: the inverse projection of the renderer against the program's forward models.

#include "Angles.h"
#include "RenderCamera.h"

#include "Projection.h"
#include "ProjectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using angles::deg2rad;

struct CameraCase {
  const char *what;
  Camera::Projection_t type;
  int width, height;
  ViewParams p; // a_direction, scale, a_nick, a_tilt, k0, k1, x0
};

// Cameras chosen to exercise every term of the models: pitch and roll of both signs, the
// picture centre near north (bearings wrap), barrel and pincushion distortion with a shift,
// wide and narrow lenses, and cylindrical pictures up to a full turn.
const CameraCase cases[] = {
    {"rectilinear, level",
     Camera::PROJECTION_RECTILINEAR,
     1600,
     1067,
     {deg2rad(40), 1600 * 50 / 35.0, 0, 0, 0, 0, 0}},
    {"rectilinear, pitch and roll",
     Camera::PROJECTION_RECTILINEAR,
     1600,
     1067,
     {deg2rad(123), 1600 * 35 / 35.0, deg2rad(4), -deg2rad(7), 0, 0, 0}},
    {"rectilinear, across north",
     Camera::PROJECTION_RECTILINEAR,
     1200,
     800,
     {deg2rad(359.5), 1200 * 24 / 35.0, -deg2rad(3), deg2rad(2), 0, 0, 0}},
    {"rectilinear, barrel with shift",
     Camera::PROJECTION_RECTILINEAR,
     1600,
     1067,
     {deg2rad(200), 1600 * 28 / 35.0, deg2rad(2), deg2rad(1.5), -0.06, 0.012, 0.015}},
    {"rectilinear, pincushion",
     Camera::PROJECTION_RECTILINEAR,
     1000,
     1500,
     {deg2rad(300), 1000 * 70 / 35.0, -deg2rad(1), -deg2rad(3), 0.09, 0.02, -0.01}},
    {"rectilinear, steep view down",
     Camera::PROJECTION_RECTILINEAR,
     800,
     600,
     {deg2rad(10), 800 * 20 / 35.0, -deg2rad(60), deg2rad(10), 0, 0, 0}},
    {"cylindrical, 120 degrees",
     Camera::PROJECTION_CYLINDRICAL,
     1600,
     400,
     {deg2rad(90), 1600 / (vt::two_pi / 3), deg2rad(2), deg2rad(3), 0, 0, 0}},
    {"cylindrical, full turn across north",
     Camera::PROJECTION_CYLINDRICAL,
     2000,
     300,
     {deg2rad(5), 2000 / vt::two_pi, -deg2rad(1.5), -deg2rad(0.5), 0, 0, 0}},
};

TEST(RenderCamera, InverseThenProgramFormulasGiveThePixelBack) {
  // Tolerance: 1e-6 px. Both directions are closed formulas of doubles (the distortion's
  // inverse is Newton's method run to the last bits), so their round trip loses some
  // hundreds of ulps of the scale at most: about 1e-10 px for a scale of 3000.
  const double pixel_tol = 1e-6;
  for (const CameraCase &c : cases) {
    SCOPED_TRACE(c.what);
    RenderCamera cam;
    cam.width = c.width;
    cam.height = c.height;
    cam.projection = c.type;
    cam.parms = c.p;
    Camera forward;
    forward.projection = c.type;
    forward.view = c.p;
    int checked = 0;
    for (int j = 0; j <= c.height; j += 29)
      for (int i = 0; i <= c.width; i += 31) {
        double x = cam.pixel_x(i), y = cam.pixel_y(j);
        double a, e;
        ASSERT_EQ(cam.direction(x, y, &a, &e), 0) << "pixel " << i << "," << j;
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, vt::two_pi);
        // The program's formulas take the bearing as given; the whole turn that brings it to
        // this pixel's side of the picture centre is the one to compare (a cylindrical picture
        // of a full turn shows some directions twice, at both ends).
        double best = HUGE_VAL, fx = 0, fy = 0;
        for (int k = -1; k <= 1; k++) {
          double m = a + k * vt::two_pi;
          const projection::Pixel pm = projection::project(forward, {m, e});
          double px = pm.x, py = pm.y;
          double err = std::hypot(px - x, py - y);
          if (err < best)
            best = err, fx = px, fy = py;
        }
        EXPECT_NEAR(fx, x, pixel_tol) << "pixel " << i << "," << j;
        EXPECT_NEAR(fy, y, pixel_tol) << "pixel " << i << "," << j;
        checked++;
      }
    EXPECT_GT(checked, 200);
  }
}

TEST(RenderCamera, PictureCentreShowsTheViewDirection) {
  // Without shift the picture centre is the camera's axis: bearing a_direction, elevation
  // a_nick, whatever the roll and distortion (hand-derived from the forward formulas, which
  // give 0, 0 there). Tolerance: a few ulps of the angles.
  const double angle_tol = 1e-14;
  for (const CameraCase &c : cases) {
    if (c.p.x0 != 0.0)
      continue;
    SCOPED_TRACE(c.what);
    RenderCamera cam;
    cam.width = c.width;
    cam.height = c.height;
    cam.projection = c.type;
    cam.parms = c.p;
    double a, e;
    ASSERT_EQ(cam.direction(0.0, 0.0, &a, &e), 0);
    EXPECT_NEAR(vt::angle_diff(a, c.p.a_direction), 0.0, angle_tol);
    EXPECT_NEAR(e, c.p.a_nick, angle_tol);
  }
}

TEST(RenderCamera, PixelsMapToExactHalves) {
  // Column i shows x = i − W/2 with the exact half, also for odd sizes.
  RenderCamera cam;
  cam.width = 5;
  cam.height = 3;
  EXPECT_EQ(cam.pixel_x(0), -2.5);
  EXPECT_EQ(cam.pixel_x(4), 1.5);
  EXPECT_EQ(cam.pixel_y(0), -1.5);
  EXPECT_EQ(cam.pixel_y(2), 0.5);
}

TEST(RenderCamera, BarrelDistortionEndsAtItsFold) {
  // g(r) = r (1 + k0 r²) with k0 = −0.2 grows up to r_f = 1 / √(3 · 0.2) = 1.290994 (g' = 0),
  // where it reaches g(r_f) = r_f · (1 − 0.2 / 0.6) = 0.860663: hand-derived. Radii below map
  // to directions, radii beyond have none.
  RenderCamera cam;
  cam.width = 2000;
  cam.height = 2000;
  cam.parms = {0.3, 1000.0, 0.0, 0.0, -0.2, 0.0, 0.0};
  EXPECT_NEAR(cam.fold_radius(), 1.0 / sqrt(0.6), 1e-15);
  double a, e;
  EXPECT_EQ(cam.direction(0.8606 * 1000.0, 0.0, &a, &e), 0);
  EXPECT_EQ(cam.direction(0.8607 * 1000.0, 0.0, &a, &e), 1);
  // A distortion that grows everywhere has no fold.
  cam.parms.k0 = 0.1;
  cam.parms.k1 = 0.01;
  EXPECT_EQ(cam.fold_radius(), HUGE_VAL);
}

TEST(RenderCamera, CylindricalEndsAtZenithAndNadir) {
  RenderCamera cam;
  cam.width = 1000;
  cam.height = 1000;
  cam.projection = Camera::PROJECTION_CYLINDRICAL;
  cam.parms = {1.0, 100.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double a, e;
  // y = −scale · tan(e): e = 80° is at y = −567.1, a direction; no y gives 90°.
  EXPECT_EQ(cam.direction(0.0, -100.0 * tan(deg2rad(80)), &a, &e), 0);
  EXPECT_NEAR(e, deg2rad(80), 1e-12);
  EXPECT_EQ(cam.direction(0.0, -1e300, &a, &e), 1);
}

} // namespace
