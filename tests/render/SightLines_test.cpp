// SightLines: the renderer's geometry of looking out agrees with the program's for every hill.

#include "Angles.h"
#include "SightLines.h"

#include "Panorama.h"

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
  // The renderer evaluates the program's elevation formula (curvature and refraction) for the
  // ground; for each hill of the data file it must give the hill's a_nick. Tolerance: 1e-12
  // rad, the rounding of its refraction taken per metre and multiplied by the distance (the
  // earth radius and the straight-line distance are the same doubles).
  const double angle_tol = 1e-12;
  for (const ViewCase &v : views) {
    SCOPED_TRACE(v.what);
    Panorama pano;
    ASSERT_EQ(pano.load_data(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
    pano.set_view_lat(v.lat);
    pano.set_view_long(v.lon);
    pano.set_view_height(v.height);
    pano.set_height_dist_ratio(0.0); // every hill gets its elevation angle
    SightLines s(pano, deg2rad(v.lat), deg2rad(v.lon), v.height);
    Hills *close = pano.get_close_mountains();
    ASSERT_GT(close->get_num(), 3000);
    for (int i = 0; i < close->get_num(); i++) {
      const Hill *m = close->get(i);
      double e = s.elevation(cos(m->dist), sin(m->dist), m->phi, m->height);
      ASSERT_NEAR(e, m->a_nick, angle_tol) << m->name;
    }
  }
}

TEST(SightLines, GreatCircleOfABearingReachesTheHill) {
  // The point at the hill's angular distance along the sight line of its bearing is the hill:
  // the renderer's bearings and distances are the program's. Tolerance: 1e-12 rad (6 µm),
  // the rounding of a few trigonometric functions.
  const double angle_tol = 1e-12;
  for (const ViewCase &v : views) {
    SCOPED_TRACE(v.what);
    Panorama pano;
    ASSERT_EQ(pano.load_data(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
    pano.set_view_lat(v.lat);
    pano.set_view_long(v.lon);
    pano.set_view_height(v.height);
    SightLines s(pano, deg2rad(v.lat), deg2rad(v.lon), v.height);
    Hills *all = pano.get_mountains();
    for (int i = 0; i < all->get_num(); i++) {
      const Hill *m = all->get(i);
      if (m->dist < 1e-6)
        continue; // the viewpoint itself has no bearing
      double phi, lam;
      s.point(s.ray(m->alph), cos(m->dist), sin(m->dist), &phi, &lam);
      ASSERT_NEAR(phi, m->phi, angle_tol) << m->name;
      ASSERT_NEAR(angles::wrap_pi(lam - m->lam), 0.0, angle_tol) << m->name;
    }
  }
}

TEST(SightLines, BoundIsAboveEveryLatitude) {
  // elevation_bound takes the largest earth radius, so it is never below elevation() of the
  // same height and distance at any latitude.
  Panorama pano;
  pano.set_view_lat(47.0);
  pano.set_view_height(2000.0);
  SightLines s(pano, deg2rad(47.0), 0.0, 2000.0);
  for (double d : {1e-5, 1e-4, 1e-3, 0.01, 0.03})
    for (double lat : {-89.0, -30.0, 0.0, 46.0, 47.0, 48.0, 89.0}) {
      SCOPED_TRACE(std::to_string(d) + " rad, " + std::to_string(lat) + " deg");
      EXPECT_GE(s.elevation_bound(cos(d), sin(d), 3000.0),
                s.elevation(cos(d), sin(d), deg2rad(lat), 3000.0));
    }
}

} // namespace
