// SightLines: the renderer's geometry of looking out agrees with the program's for every hill.

#include "Angles.h"
#include "SightLines.h"

#include "Panorama.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using angles::deg2rad;

// Viewpoints in the data file's region and beyond it (the far north, the west).
struct ViewCase {
  const char *what;
  double lat, lon, height; // degrees, metres
};
const ViewCase views[] = {
    {"valley in the Oetztal", 46.95, 10.90, 1400.0},
    {"high summit", 46.885243, 10.867279, 3768.0},
    {"far away in the north", 60.0, 5.0, 50.0},
};

TEST(SightLines, ElevationIsTheProgramsForEveryHill) {
  // The renderer evaluates the program's geometry (Geodesy: the ECEF vector, the viewpoint's
  // frame, the refraction lift) for the ground; for each hill of the data file it must give
  // the hill's a_nick, bit for bit: the same functions of the same doubles.
  for (const ViewCase &v : views) {
    SCOPED_TRACE(v.what);
    Panorama pano;
    ASSERT_EQ(pano.load_data(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
    pano.set_view_lat(v.lat);
    pano.set_view_long(v.lon);
    pano.set_view_height(v.height);
    pano.set_height_dist_ratio(0.0); // every hill gets its elevation angle
    SightLines s(deg2rad(v.lat), deg2rad(v.lon), v.height);
    Hills *close = pano.get_close_hills();
    ASSERT_GT(close->get_num(), 3000);
    for (int i = 0; i < close->get_num(); i++) {
      const Hill *m = close->get(i);
      ASSERT_EQ(s.elevation(m->phi, m->lam, m->height), m->a_nick) << m->name;
    }
  }
}

TEST(SightLines, SightLineOfABearingPassesOverTheHill) {
  // The ground under the sight line of a hill's bearing, at the hill's angle θ, is the hill:
  // the renderer's bearings are the program's. Tolerance: 1e-7 rad of latitude and longitude
  // (0.6 m) for hills within 300 km, where the circle of the Gaussian radius keeps within a
  // few tens of metres of the ground and its points' normals meet the ground within
  // centimetres of the hill; 1e-5 rad (60 m) beyond (the far viewpoint's hills are some
  // 1500 km away).
  for (const ViewCase &v : views) {
    SCOPED_TRACE(v.what);
    Panorama pano;
    ASSERT_EQ(pano.load_data(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
    pano.set_view_lat(v.lat);
    pano.set_view_long(v.lon);
    pano.set_view_height(v.height);
    SightLines s(deg2rad(v.lat), deg2rad(v.lon), v.height);
    Hills *all = pano.get_hills();
    for (int i = 0; i < all->get_num(); i++) {
      const Hill *m = all->get(i);
      if (m->dist < 1.0)
        continue; // the viewpoint itself has no bearing
      const double tol = m->dist < 300e3 ? 1e-7 : 1e-5;
      const double th = s.theta_of(m->phi, m->lam);
      double phi, lam;
      s.point(s.ray(m->alph), cos(th), sin(th), &phi, &lam);
      ASSERT_NEAR(phi, m->phi, tol) << m->name;
      ASSERT_NEAR(angles::wrap_pi(lam - m->lam), 0.0, tol) << m->name;
    }
  }
}

TEST(SightLines, GroundOfTheSceneMatchesAnIndependentFrame) {
  // The ground a rendered scene shows: points under the sight lines of bearings all round, from
  // 100 m to 150 km, at heights of mountains. Their elevation angles against GeographicLib's
  // LocalCartesian and the lift k s / (2 √(M N)) to 1e-9 rad (rotations of ECEF differences
  // rounded to ~1e-9 m). Their bearings against the sight line's own: a point h above the
  // ground stands on the ground's normal, which leans out of the vertical plane by
  // s · e² cos² φ sin α cos α / R, so its bearing is off by at most e² h / (2R) (2e-6 rad for
  // 3500 m: 0.003 px at 1600 px over 60°).
  const GeographicLib::Geocentric &earth = GeographicLib::Geocentric::WGS84();
  const double e2 = earth.Flattening() * (2 - earth.Flattening());
  for (const ViewCase &v : views) {
    SCOPED_TRACE(v.what);
    SightLines s(deg2rad(v.lat), deg2rad(v.lon), v.height);
    GeographicLib::LocalCartesian frame(v.lat, v.lon, v.height, earth);
    const double sp = sin(deg2rad(v.lat));
    const double radius = earth.EquatorialRadius() * sqrt(1 - e2) / (1 - e2 * sp * sp);
    for (double alph = 0.05; alph < 2 * angles::pi; alph += 0.4)
      for (double metres : {100.0, 2e3, 2e4, 6e4, 1.5e5}) {
        SCOPED_TRACE(std::to_string(alph) + " rad, " + std::to_string(metres) + " m");
        const double th = metres / s.metres_per_radian();
        double phi, lam, e, n, u;
        s.point(s.ray(alph), cos(th), sin(th), &phi, &lam);
        const double h = 2500.0 + 1000.0 * sin(7 * alph);
        frame.Forward(angles::rad2deg(phi), angles::rad2deg(lam), h, e, n, u);
        const double hs = std::hypot(e, n);
        EXPECT_NEAR(s.elevation(phi, lam, h), atan2(u, hs) + 0.13 * hs / (2 * radius), 1e-9);
        EXPECT_NEAR(angles::wrap_pi(atan2(e, n) - alph), 0.0, e2 * h / (2 * radius) + 1e-9);
      }
  }
}

TEST(SightLines, BoundIsAboveTheGroundInEveryBearing) {
  // elevation_bound allows for the ellipsoid's curvature in any direction, so it is never
  // below elevation() of ground of the same height under the sight line, in any bearing, at
  // mid and high latitudes.
  for (double lat : {0.0, 47.0, 80.0}) {
    SightLines s(deg2rad(lat), 0.0, 2000.0);
    for (double th : {1e-5, 1e-4, 1e-3, 0.01, 0.03})
      for (double alph = 0; alph < 6.28; alph += 0.5) {
        SCOPED_TRACE(std::to_string(lat) + " deg, " + std::to_string(th) + " rad, bearing " +
                     std::to_string(alph));
        double phi, lam;
        s.point(s.ray(alph), cos(th), sin(th), &phi, &lam);
        EXPECT_GE(s.elevation_bound(cos(th), sin(th), 3000.0), s.elevation(phi, lam, 3000.0));
      }
  }
}

} // namespace
