// projection::project and unproject: the round trip of every model with and without distortion,
// the Jacobian's position against the plain one, and the positions where the inverse refuses.

#include "Projection.h"

#include "ProjectionTestSupport.h"

#include "Angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using angles::pi;

// Round trip tolerance: 1e-9 rad of bearing and elevation. The forward formulas lose a few ulps
// (1e-16 relative) of their trigonometric chain and the distortion's Newton run stops at the
// last bit or two of the radius, so the round trip is good to about 1e-15 rad; 1e-9 leaves
// room for the conditioning near the picture's edge (|Δ| up to 0.45 rad, a picture's corner)
// while a wrong formula (an error of a pixel is 1e-3 rad at these scales) still fails.
const double kRoundTripRad = 1e-9;

TEST(Projection, UnprojectInvertsProject) {
  struct Row {
    const char *name;
    Camera::Projection_t type;
    ViewParams view;
  } rows[] = {
      // Cameras like the demo's (35 mm on 1600 px) and the panoramas of the test suite.
      {"rectilinear, no distortion",
       Camera::PROJECTION_RECTILINEAR,
       {1.0, 1600, 0.02, 0.01, 0, 0, 0}},
      {"rectilinear, pitched and rolled",
       Camera::PROJECTION_RECTILINEAR,
       {6.1, 1100, -0.2, 0.3, 0, 0, 0}},
      {"rectilinear, barrel distortion",
       Camera::PROJECTION_RECTILINEAR,
       {1.0, 1600, 0.04, -0.03, -0.012, 0, 0}},
      {"rectilinear, k0 k1 x0",
       Camera::PROJECTION_RECTILINEAR,
       {3.0, 1800, 0.04, -0.03, -0.08, 0.02, 0.006}},
      {"rectilinear, pincushion",
       Camera::PROJECTION_RECTILINEAR,
       {0.2, 2400, 0.1, 0.05, 0.05, 0.01, -0.01}},
      {"cylindrical, level", Camera::PROJECTION_CYLINDRICAL, {1.0, 800, 0, 0, 0, 0, 0}},
      {"cylindrical, pitched and rolled, lens terms ignored",
       Camera::PROJECTION_CYLINDRICAL,
       {5.9, 1909.9, -0.05, 0.2, 0.3, 0.1, 0.2}},
  };
  // Offsets of the bearing from the direction and elevations, radians: the centre, the
  // quadrants out to about the corner of a 35 mm picture.
  const vt::Direction offsets[] = {{0, 0},       {0.3, 0.1},   {-0.4, 0.15}, {0.45, -0.2},
                                   {-0.2, -0.3}, {0.05, 0.25}, {-0.45, 0.0}};
  for (const Row &r : rows) {
    Camera c;
    c.projection = r.type;
    c.view = r.view;
    for (const vt::Direction &o : offsets) {
      SCOPED_TRACE(std::string(r.name) + ", offset " + std::to_string(o.alph) + " " +
                   std::to_string(o.a_nick));
      const double bearing = std::fmod(r.view.a_direction + o.alph + vt::two_pi, vt::two_pi);
      const projection::Pixel p = projection::project(
          c, {projection::fold_bearing(r.view.a_direction, bearing), r.view.a_nick + o.a_nick});
      projection::Direction d;
      ASSERT_EQ(projection::unproject(c, p, &d), 0) << p.x << " " << p.y;
      EXPECT_GE(d.a_bearing, 0.0);
      EXPECT_LT(d.a_bearing, vt::two_pi);
      EXPECT_NEAR(vt::angle_diff(d.a_bearing, bearing), 0.0, kRoundTripRad);
      EXPECT_NEAR(d.a_elevation, r.view.a_nick + o.a_nick, kRoundTripRad);
    }
  }
}

TEST(Projection, UnprojectRefusesWhereTheDistortionTurnsBack) {
  // k0 = −0.5: r · (1 − 0.5 r²) has its largest value 0.544 at r = 0.816 (slope 1 − 1.5 r² = 0),
  // so distorted radii above 0.544 focal lengths come from no direction.
  Camera c;
  c.view = {1.0, 1000, 0, 0, -0.5, 0, 0};
  projection::Direction d = {42, 42};
  EXPECT_EQ(projection::unproject(c, {600, 0}, &d), 1);
  EXPECT_EQ(d.a_bearing, 42);                           // left alone
  EXPECT_EQ(projection::unproject(c, {500, 0}, &d), 0); // inside the turning point
  // No number, no scale.
  EXPECT_EQ(projection::unproject(c, {NAN, 0}, &d), 1);
  c.view.scale = 0;
  EXPECT_EQ(projection::unproject(c, {10, 0}, &d), 1);
}

TEST(Projection, PreparedPositionIsProjectBitForBit) {
  // The stitcher's and the renderer's per-picture form must give the bits project() gives (the
  // stitch output depends on it), for both models, with distortion, across north.
  const struct {
    const char *name;
    Camera::Projection_t type;
    ViewParams view;
  } rows[] = {
      {"rectilinear with k0 k1 x0",
       Camera::PROJECTION_RECTILINEAR,
       {6.2, 1800, 0.04, -0.03, -0.08, 0.02, 0.006}},
      {"cylindrical", Camera::PROJECTION_CYLINDRICAL, {0.1, 700, -0.05, 0.2, 0, 0, 0}},
  };
  const vt::Direction hills[] = {{0.1, 0.0}, {6.0, 0.1}, {5.9, -0.2}, {0.4, 0.3}, {3.0, 0.05}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    Camera c;
    c.projection = r.type;
    c.view = r.view;
    const projection::Prepared prepared(r.view, r.type);
    for (const vt::Direction &h : hills) {
      const double bearing = projection::fold_bearing(r.view.a_direction, h.alph);
      const projection::Pixel p = projection::project(c, {bearing, h.a_nick});
      const double delta = bearing - r.view.a_direction;
      const projection::Prepared::Row row =
          prepared.row(sin(h.a_nick), cos(h.a_nick), tan(h.a_nick));
      double x, y;
      prepared.position(row, delta, sin(delta), cos(delta), &x, &y);
      EXPECT_EQ(x, p.x);
      EXPECT_EQ(y, p.y);
    }
  }
}

TEST(Projection, ViewAngleIsTheSevenDecimalConstantOfEachModel) {
  EXPECT_EQ(projection::view_angle(Camera::PROJECTION_RECTILINEAR), 1.0471976);
  EXPECT_EQ(projection::view_angle(Camera::PROJECTION_CYLINDRICAL), 6.2831853);
  EXPECT_NE(projection::view_angle(Camera::PROJECTION_RECTILINEAR), pi / 3);
}

} // namespace
