// Panorama: the close, visible and hidden tests, the pipeline's values against the geodesy
// formulas, and which hill fields and flags each stage of the update pipeline changes.

#include "HiddenTest.h"
#include "Panorama.h"

#include "Angles.h"
#include "Geodesy.h"

#include "TestSupport.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Reaches the panorama's private tests and viewpoint so that each is checked on its own.
struct PanoramaTestAccess {
  static int is_visible(const Panorama &p, double a) { return p.is_visible(a); }
  static void mark_hidden(Panorama &p, Hills *h) { p.mark_hidden(h); }
  static double view_phi(const Panorama &p) { return p.view_phi; }
  static geodesy::Position viewpoint(const Panorama &p) {
    return {p.view_phi, p.view_lam, p.view_height};
  }
};
using A = PanoramaTestAccess;

namespace {

using angles::deg2rad;
using angles::pi;
using angles::rad2deg;

geodesy::Position position(const Hill *m) { return {m->phi, m->lam, m->height}; }

// Owns hills that are handed to a panorama with add_hills and takes them back before the end.
struct Added {
  Hills list;
  Panorama *pan = nullptr;
  Hill *make(const char *name, double lat, double lon, double h, int flags = 0) {
    Hill *m = new Hill(name, deg2rad(lat), deg2rad(lon), h);
    m->flags = flags;
    list.add(m);
    return m;
  }
  void give(Panorama &p) {
    pan = &p;
    p.add_hills(&list);
  }
  ~Added() {
    if (pan) {
      for (int i = 0; i < list.get_num(); i++)
        list.get(i)->flags |= HILL_EXPORT; // mark ours, to take them back out
      pan->remove_hills(HILL_EXPORT);
    }
    list.clobber();
  }
};

TEST(PanoramaGeodesy, AlpineHillThroughThePipeline) {
  // Viewpoint 46.5° N 8.0° E at 1500 m, hill 46.6° N 8.3° E at 3500 m (the formulas on their own
  // are Geodesy's test). Through the pipeline: close with the default ratio 0.07 (2000 m over
  // some 25 km: 0.137), bearing and elevation those of the geometry, the distance the
  // geodesic one the image view labels and the export writes.
  Panorama p;
  p.set_view_lat(46.5);
  p.set_view_long(8.0);
  p.set_view_height(1500);
  Added added;
  Hill *h = added.make("hill", 46.6, 8.3, 3500);
  added.give(p);
  const geodesy::Position view = A::viewpoint(p);
  EXPECT_EQ(p.get_close_hills()->contains(h), 1);
  EXPECT_EQ(h->dist, geodesy::horizontal_distance(view, position(h)));
  EXPECT_EQ(h->alph, geodesy::bearing(view, position(h)));
  EXPECT_EQ(h->a_nick, geodesy::elevation(view, position(h)));
  EXPECT_EQ(p.get_real_distance(h), geodesy::geodesic_distance(view, position(h)));
  // The horizontal distance exceeds the geodesic one by about the hill's height times the
  // angle between the two normals, h · s / R (3500 m · 0.004 = 14 m); 0.5 m for the rest.
  const double s = p.get_real_distance(h);
  EXPECT_NEAR(s, 25552.3, 0.1); // GeographicLib's Geodesic::Inverse
  EXPECT_NEAR(h->dist, s + 3500.0 * s / 6371000.0, 0.5);
}

TEST(PanoramaGeodesy, PipelineAnglesAreTheFormulasBitForBit) {
  // Stage 1 works from the hills' stored ECEF vectors and the viewpoint's frame; the results
  // must be exactly those of the functions of two positions, for random hills all around a
  // viewpoint.
  std::mt19937 rng = vt::test_rng();
  std::uniform_real_distribution<double> lat(-89, 89), lon(-180, 180);
  Panorama p;
  p.set_view_lat(46.5);
  p.set_view_long(8.25);
  Added added;
  for (int i = 0; i < 2000; i++)
    added.make("h", i % 10 ? 46.5 + (lat(rng) / 200) : lat(rng),
               i % 10 ? 8.25 + lon(rng) / 400 : lon(rng), 1000);
  added.give(p);
  const geodesy::Position view = A::viewpoint(p);
  for (int i = 0; i < added.list.get_num(); i++) {
    const Hill *m = added.list.get(i);
    ASSERT_EQ(m->dist, geodesy::horizontal_distance(view, position(m)));
    ASSERT_EQ(m->alph, geodesy::bearing(view, position(m)));
  }
  // Stage 2 uses the frame of stage 1; the elevations must be the function's.
  p.set_view_height(1234.5);
  p.set_height_dist_ratio(0.0);
  Hills *close = p.get_close_hills();
  ASSERT_GT(close->get_num(), 1000);
  for (int i = 0; i < close->get_num(); i++)
    ASSERT_EQ(close->get(i)->a_nick, geodesy::elevation(A::viewpoint(p), position(close->get(i))));
}

TEST(PanoramaGeodesy, ShippedDataMatchesAnIndependentComputation) {
  // Every hill of the shipped data file through the pipeline, from viewpoints in its region,
  // far away, near the pole and across the antimeridian from it: bearing and elevation against
  // GeographicLib's LocalCartesian (east, north, up of the hill in the viewpoint's frame; the
  // refraction lift k s / (2 √(M N)) with k = 0.13), the distance against its
  // Geodesic::Inverse. Tolerance 1e-9 rad: both are rotations of ECEF differences of at most
  // some 10⁷ m, rounded to ~1e-9 m, i.e. far below 1e-9 rad at the 1 km and more of the data.
  const double angle_tol = 1e-9;
  const GeographicLib::Geocentric &earth = GeographicLib::Geocentric::WGS84();
  const double e2 = earth.Flattening() * (2 - earth.Flattening());
  struct View {
    const char *what;
    double lat, lon, height; // degrees, metres
  } views[] = {
      {"Oetztal valley", 46.95, 10.90, 1400},     {"on the Wildspitze", 46.885243, 10.867279, 3768},
      {"Innsbruck", 47.2692, 11.4041, 574},       {"far north", 60.0, 5.0, 50},
      {"near the north pole", 89.99, -170.0, 10},
  };
  for (const View &v : views) {
    SCOPED_TRACE(v.what);
    Panorama p;
    ASSERT_EQ(p.load_data(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
    p.set_view_lat(v.lat);
    p.set_view_long(v.lon);
    p.set_view_height(v.height);
    p.set_height_dist_ratio(-1.0); // every hill gets its elevation
    const geodesy::Position view = A::viewpoint(p);
    GeographicLib::LocalCartesian frame(rad2deg(view.phi), rad2deg(view.lam), view.h, earth);
    const double sp = sin(view.phi);
    const double radius = earth.EquatorialRadius() * sqrt(1 - e2) / (1 - e2 * sp * sp);
    Hills *close = p.get_close_hills();
    ASSERT_GT(close->get_num(), 3000);
    for (int i = 0; i < close->get_num(); i++) {
      const Hill *m = close->get(i);
      double e, n, u, s12;
      frame.Forward(rad2deg(m->phi), rad2deg(m->lam), m->height, e, n, u);
      const double s = std::hypot(e, n);
      ASSERT_NEAR(angles::wrap_pi(m->alph - atan2(e, n)), 0.0, angle_tol) << m->name;
      ASSERT_NEAR(m->a_nick, atan2(u, s) + 0.13 * s / (2 * radius), angle_tol) << m->name;
      ASSERT_NEAR(m->dist, s, 1e-6 * (1 + s * 1e-6)) << m->name;
      GeographicLib::Geodesic::WGS84().Inverse(rad2deg(view.phi), rad2deg(view.lam),
                                               rad2deg(m->phi), rad2deg(m->lam), s12);
      ASSERT_EQ(p.get_real_distance(m), s12) << m->name;
    }
  }
}

TEST(PanoramaGeodesy, SpecialHills) {
  // A hill at the viewpoint is never close and keeps its bearing; hills at the poles and just
  // across the antimeridian get the bearings of the frame; a NaN height (which the reader
  // never lets in) gives NaN values and no close hill.
  Panorama p;
  p.set_view_lat(46.9);
  p.set_view_long(179.95);
  p.set_view_height(2000);
  Added added;
  Hill *here = added.make("here", 46.9, 179.95, 2000);
  Hill *east = added.make("east", 46.9, -179.95, 2000); // 0.1° east, across 180°
  Hill *north = added.make("north pole", 90, 0, 0);     // due north
  Hill *south = added.make("south pole", -90, 0, 0);    // due south
  Hill *nan_height = added.make("nan", 46.95, 179.95, NAN);
  added.give(p);
  p.set_height_dist_ratio(0.0);
  Hills *close = p.get_close_hills();
  EXPECT_EQ(close->contains(here), 0);
  EXPECT_EQ(here->alph, 0.0); // never set: the constructor's 0
  EXPECT_EQ(here->dist, 0.0);
  EXPECT_NEAR(east->alph, pi / 2, 1e-3); // the great-circle bearing 0.04° north of east
  // 0.1° of the parallel at 46.9° N: N(φ) cos φ · 0.1° = 7620.0 m (hand-derived).
  EXPECT_NEAR(p.get_real_distance(east), 7620.0, 0.5);
  EXPECT_EQ(close->contains(east), 1);
  EXPECT_NEAR(angles::wrap_pi(north->alph), 0.0, 1e-12);
  EXPECT_NEAR(south->alph, pi, 1e-12);
  EXPECT_TRUE(std::isnan(nan_height->dist));
  EXPECT_TRUE(std::isnan(nan_height->alph));
  EXPECT_EQ(close->contains(nan_height), 0);
}

TEST(PanoramaTests, CloseTest) {
  Panorama p;
  p.set_view_lat(46.5);
  p.set_view_long(8.0);
  Added added;
  Hill *at_view = added.make("at viewpoint", 46.5, 8.0, 5000);
  Hill *track_at_view = added.make("", 46.5, 8.0, 5000, HILL_TRACK_POINT);
  Hill *one_metre = added.make("1 m away", 46.5 + 1.0 / 111000, 8.0, 5000);
  // 3000 m at 50 km: ratio 0.06, not close at 0.07; at 40 km 0.075, close.
  Hill *far = added.make("far", 46.5 + rad2deg(50000.0 / 6371000.785), 8.0, 3000);
  Hill *near = added.make("near", 46.5 + rad2deg(40000.0 / 6371000.785), 8.0, 3000);
  Hill *track_far = added.make("", 10, 10, 0, HILL_TRACK_POINT);
  added.give(p);
  Hills *close = p.get_close_hills();
  EXPECT_EQ(close->contains(at_view), 0);
  EXPECT_EQ(close->contains(track_at_view), 1);
  EXPECT_EQ(close->contains(one_metre), 1);
  EXPECT_EQ(close->contains(far), 0);
  EXPECT_EQ(close->contains(near), 1);
  EXPECT_EQ(close->contains(track_far), 1);
  p.set_height_dist_ratio(0.05);
  EXPECT_EQ(p.get_close_hills()->contains(far), 1);
}

TEST(PanoramaTests, VisibilitySector) {
  Panorama p;
  p.set_direction(rad2deg(0.1));
  // 6.2 rad is 0.183 rad from 0.1 across north: visible. Exactly the view angle away is not
  // (strictly less is required), a hair less is.
  EXPECT_EQ(A::is_visible(p, 6.2), 1);
  EXPECT_EQ(A::is_visible(p, 0.1 + 1.0471976), 0);
  EXPECT_EQ(A::is_visible(p, 0.1 + 1.0471975), 1);
  EXPECT_EQ(A::is_visible(p, 0.1 + pi), 0);
  EXPECT_EQ(A::is_visible(p, NAN), 0);
  p.set_projection(Camera::PROJECTION_CYLINDRICAL);
  EXPECT_EQ(A::is_visible(p, 0.1 + pi), 1); // behind the camera, still inside 2π
  EXPECT_EQ(A::is_visible(p, NAN), 0);
}

// One pair of hills for the hidden test: the nearer n and the farther m.
struct HiddenCase {
  const char *what;
  double m_alph, m_nick, n_alph, n_nick;
  int n_flags, m_flags;
  bool m_hidden, n_hidden;
};

TEST(PanoramaTests, HiddenTest) {
  // The slopes are (ε_n − ε_m) / |Δα| against the default threshold 1.2.
  const HiddenCase cases[] = {
      {"same bearing, nearer higher", 1.0, 0.01, 1.0, 0.02, 0, 0, true, false},
      {"same bearing, same elevation", 1.0, 0.01, 1.0, 0.01, 0, 0, false, false},
      {"slope 1.3", 1.0, 0.01, 1.01, 0.023, 0, 0, true, false},
      {"slope 1.1", 1.0, 0.01, 1.01, 0.021, 0, 0, false, false},
      {"track point never hides", 1.0, 0.01, 1.0, 0.02, HILL_TRACK_POINT, 0, false, false},
      {"duplicate never hides", 1.0, 0.01, 1.0, 0.02, HILL_DUPLICATE, 0, false, false},
      {"duplicate never hidden, flag cleared", 1.0, 0.01, 1.0, 0.02, 0,
       HILL_DUPLICATE | HILL_HIDDEN, false, false},
      {"either side of north", 0.001, 0.01, 2 * pi - 0.001, 0.5, 0, 0, false, false},
      {"NaN elevation", 1.0, NAN, 1.0, 0.02, 0, 0, false, false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    Panorama p;
    Hill m("m", 0, 0, 0), n("n", 0, 0, 0);
    m.alph = row.m_alph;
    m.a_nick = row.m_nick;
    m.dist = 0.02;
    m.flags = row.m_flags;
    n.alph = row.n_alph;
    n.a_nick = row.n_nick;
    n.dist = 0.01;
    n.flags = row.n_flags | HILL_HIDDEN; // a stale flag must be cleared or kept by the test alone
    if (row.n_flags & HILL_TRACK_POINT)
      n.flags = HILL_TRACK_POINT;
    Hills l;
    l.add(&m);
    l.add(&n);
    A::mark_hidden(p, &l);
    EXPECT_EQ((m.flags & HILL_HIDDEN) != 0, row.m_hidden);
    EXPECT_EQ((n.flags & HILL_HIDDEN) != 0, row.n_hidden);
  }
}

// A small scene north of the viewpoint 46.5° N 8° E at 1500 m: hills between 20 and 35 km.
class PipelineTest : public ::testing::Test {
protected:
  void SetUp() override {
    pan.set_view_lat(46.5);
    pan.set_view_long(8.0);
    pan.set_view_height(1500);
    for (int i = 0; i < 12; i++) {
      double bearing = deg2rad(-55 + 10 * i);
      double d = rad2deg((20000.0 + 1500.0 * i) / 6371000.785);
      added.make(("h" + std::to_string(i)).c_str(), 46.5 + d * cos(bearing),
                 8.0 + d * sin(bearing) / cos(deg2rad(46.5)), 3000 + 20 * i);
    }
    added.give(pan);
  }
  Panorama pan;
  Added added;
};

TEST_F(PipelineTest, ListsAreSubsequencesInBearingOrder) {
  Hills *all = pan.get_hills(), *close = pan.get_close_hills(), *visible = pan.get_visible_hills();
  ASSERT_EQ(all->get_num(), 12);
  ASSERT_GT(visible->get_num(), 0);
  for (int i = 1; i < all->get_num(); i++)
    EXPECT_GE(all->get(i - 1)->alph, all->get(i)->alph);
  int j = 0;
  for (int i = 0; i < all->get_num() && j < close->get_num(); i++)
    if (all->get(i) == close->get(j))
      j++;
  EXPECT_EQ(j, close->get_num());
  for (int i = 0; i < close->get_num(); i++) {
    Hill *m = close->get(i);
    EXPECT_EQ((m->flags & HILL_VISIBLE) != 0, visible->contains(m) == 1);
  }
}

TEST_F(PipelineTest, EachSetterRunsItsStagesOnly) {
  // Centre turned far away: the hills that leave the view keep their old picture positions
  // and lose HILL_VISIBLE; the ones still visible move.
  Hills before(pan.get_visible_hills());
  std::vector<double> xs;
  for (int i = 0; i < before.get_num(); i++)
    xs.push_back(before.get(i)->x);
  pan.set_direction(180);
  for (int i = 0; i < before.get_num(); i++) {
    EXPECT_EQ(before.get(i)->x, xs[i]);
    EXPECT_EQ(before.get(i)->flags & HILL_VISIBLE, 0);
  }
  EXPECT_EQ(pan.get_visible_hills()->get_num(), 0);
  pan.set_direction(0);

  // Nick moves every visible hill (stage 4) without touching lists or flags.
  Hills vis(pan.get_visible_hills());
  double y0 = vis.get(0)->y;
  pan.set_nick_angle(1.0);
  EXPECT_GT(vis.get(0)->y, y0 + 50); // pitching up 1° moves the hills about 61 px down
  EXPECT_EQ(pan.get_visible_hills()->get_num(), vis.get_num());

  // A new hidden threshold applies at once (stage 3 holds the hidden test), to visible hills
  // only.
  auto count_hidden = [&] {
    int hidden = 0;
    for (int i = 0; i < pan.get_close_hills()->get_num(); i++) {
      const Hill *m = pan.get_close_hills()->get(i);
      EXPECT_TRUE(!(m->flags & HILL_HIDDEN) || (m->flags & HILL_VISIBLE)) << m->name;
      hidden += (m->flags & HILL_HIDDEN) != 0;
    }
    return hidden;
  };
  EXPECT_EQ(count_hidden(), 0);
  pan.set_hide_value(0.0);
  EXPECT_GT(count_hidden(), 0);
  pan.set_hide_value(1.2);
  EXPECT_EQ(count_hidden(), 0);
}

// Stage 4 keeps the positions of hills it projected with the same parameters: after any path
// through the pipeline, also after parameters written directly, every visible hill is where the
// current camera puts it.
TEST_F(PipelineTest, PositionsFollowTheCurrentCamera) {
  auto check = [&](const char *what) {
    SCOPED_TRACE(what);
    Hills *visible = pan.get_visible_hills();
    ASSERT_GT(visible->get_num(), 0);
    for (int i = 0; i < visible->get_num(); i++) {
      const Hill *m = visible->get(i);
      double x = NAN, y = NAN;
      ASSERT_EQ(pan.get_coordinates(m->alph, m->a_nick, &x, &y), 0);
      EXPECT_EQ(m->x, x) << m->name;
      EXPECT_EQ(m->y, y) << m->name;
    }
  };
  pan.set_height_dist_ratio(0.01);
  check("slider");
  pan.parms.k0 = 0.05; // written directly: no stage runs ...
  pan.set_height_dist_ratio(0.02);
  check("... until the next one"); // ... the next stage 4 sees the new value
  pan.set_view_height(1600);
  check("viewpoint");
  pan.set_direction(10);
  pan.set_direction(0);
  check("centre there and back");
  pan.set_projection(Camera::PROJECTION_CYLINDRICAL);
  check("projection");
}

TEST_F(PipelineTest, CalibrationMovesVisibleHillsOnlyOnSuccess) {
  // Known hills placed at their positions under a scale of 3000 px: the fit finds that scale
  // (to 1e-6 relative: exact data) and stage 3 moves every visible hill to the new projection.
  pan.set_scale(3000);
  Hills known;
  for (int i = 0; i < pan.get_visible_hills()->get_num() && known.get_num() < 3; i++)
    known.add(pan.get_visible_hills()->get(i));
  pan.set_scale(3500);
  Hill *other = pan.get_visible_hills()->get(pan.get_visible_hills()->get_num() - 1);
  double x_before = other->x;
  std::vector<std::pair<double, double>> truth;
  {
    Panorama ref;
    ref.set_view_lat(46.5);
    ref.set_view_long(8.0);
    ref.set_view_height(1500);
    ref.set_scale(3000);
    for (int i = 0; i < known.get_num(); i++) {
      double x, y;
      ASSERT_EQ(ref.get_coordinates(known.get(i)->alph, known.get(i)->a_nick, &x, &y), 0);
      truth.push_back({x, y});
    }
  }
  for (int i = 0; i < known.get_num(); i++) {
    known.get(i)->x = truth[i].first;
    known.get(i)->y = truth[i].second;
  }
  testing::internal::CaptureStderr();
  ASSERT_EQ(pan.calibrate(&known), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(pan.get_scale(), 3000, 3000 * 1e-6);
  EXPECT_NEAR(other->x, x_before * 3000 / 3500, 0.5); // moved with the new scale

  // One known hill: failure, nothing moves.
  Hills one;
  one.add(known.get(0));
  double x_kept = other->x;
  testing::internal::CaptureStderr();
  EXPECT_EQ(pan.calibrate(&one), 1);
  // The report of the failed fit, printed on standard error and kept.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Calibration failed: please position at least 2 hills (1 positioned)\n");
  EXPECT_EQ(pan.get_calibration_report().status, 1);
  EXPECT_EQ(other->x, x_kept);
}

TEST(PanoramaState, DefaultsAndRoundTrips) {
  Panorama p;
  EXPECT_EQ(p.get_direction(), 0);
  EXPECT_EQ(p.get_nick_angle(), 0);
  EXPECT_EQ(p.get_tilt_angle(), 0);
  EXPECT_EQ(p.get_scale(), 3500.0);
  EXPECT_EQ(p.get_height_dist_ratio(), 0.07);
  EXPECT_EQ(p.get_projection(), Camera::PROJECTION_RECTILINEAR);
  EXPECT_EQ(p.get_viewpoint(), nullptr);
  // Degrees in, radians inside, degrees out: equal up to one rounding each way (1e-12°).
  p.set_view_lat(46.5);
  EXPECT_NEAR(p.get_view_lat(), 46.5, 1e-12);
  EXPECT_EQ(A::view_phi(p), 46.5 * (pi / 180.0)); // the product, as it always was
  p.set_tilt_angle(-3.25);
  EXPECT_NEAR(p.get_tilt_angle(), -3.25, 1e-12);
  p.set_distortion_params(0.1, 0.2, 0.3);
  double k0, k1, x0;
  p.get_distortion_params(&k0, &k1, &x0);
  EXPECT_EQ(k0, 0.1);
  EXPECT_EQ(k1, 0.2);
  EXPECT_EQ(x0, 0.3);
}

TEST(PanoramaState, UnknownProjectionTypeFallsBackToRectilinear) {
  Panorama p;
  p.set_projection(Camera::PROJECTION_CYLINDRICAL);
  testing::internal::CaptureStderr();
  p.set_projection(static_cast<Camera::Projection_t>(7));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unknown projection type 7, using the normal projection\n");
  EXPECT_EQ(p.get_projection(), Camera::PROJECTION_RECTILINEAR);
  EXPECT_EQ(A::is_visible(p, pi), 0); // the rectilinear sector, not the panoramic one
  double x = 1, y = 1;
  EXPECT_EQ(p.get_coordinates(0.1, 0, &x, &y), 0);
  EXPECT_NEAR(x, 3500 * tan(0.1), 1e-9); // pinhole: scale · tan Δ
}

TEST(PanoramaData, LoadViewpointByNameAndRemove) {
  vt::TempDir dir;
  std::string file = dir.file("peaks.dat");
  vt::write_file(file, ",Alpha,,46.6,8.3,3500\n,Twin,,46.7,8.1,2000\n,Twin,,46.4,8.2,2500\n"
                       ",Beta,,46.55,8.05,2800\n");
  Panorama p;
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.load_data(dir.file("missing.dat").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fopen: No such file or directory\nCould not load datafile " + dir.file("missing.dat") +
                "\n");
  ASSERT_EQ(p.load_data(file.c_str()), 0);
  // From 0° N 0° E, 5,000 km away, none of them can be close: the complete list holds the
  // hills near the viewpoint, get_all_hills every hill.
  EXPECT_EQ(p.get_hills()->get_num(), 0);
  EXPECT_EQ(p.get_all_hills()->get_num(), 4);
  p.set_view_lat(46.5);
  p.set_view_long(8.2);
  ASSERT_EQ(p.get_hills()->get_num(), 4);

  // Two hills share a name: both are reported, the later in bearing order wins.
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.set_viewpoint("Twin"), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("Found matching entry: Twin (2000.000000m)\n") != std::string::npos &&
                said.find("Found matching entry: Twin (2500.000000m)\n") != std::string::npos,
            true)
      << said;
  EXPECT_STREQ(p.get_viewpoint(), "Twin");
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.set_viewpoint("twin"), 1); // case-sensitive
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not find exactly one entry for twin.\n");
  EXPECT_STREQ(p.get_viewpoint(), "Twin");

  // The same file again: every hill twice, the later copies marked as duplicates when flagless.
  ASSERT_EQ(p.load_data(file.c_str()), 0);
  EXPECT_EQ(p.get_hills()->get_num(), 8);
  int duplicates = 0;
  for (int i = 0; i < 8; i++)
    duplicates += (p.get_hills()->get(i)->flags & HILL_DUPLICATE) != 0;
  EXPECT_GE(duplicates, 1);
  EXPECT_LE(duplicates, 4);

  // Track points leave all three lists; the rest keep their order.
  Hills track;
  track.add(new Hill("", deg2rad(46.52), deg2rad(8.01), 1600));
  track.get(0)->flags = HILL_TRACK_POINT;
  p.add_hills(&track);
  EXPECT_EQ(p.get_close_hills()->contains(track.get(0)), 1);
  Hills order(p.get_hills());
  order.remove(track.get(0));
  p.remove_hills(HILL_TRACK_POINT);
  for (Hills *l : {p.get_hills(), p.get_close_hills(), p.get_visible_hills()})
    EXPECT_EQ(l->contains(track.get(0)), 0);
  ASSERT_EQ(p.get_hills()->get_num(), order.get_num());
  for (int i = 0; i < order.get_num(); i++)
    EXPECT_EQ(p.get_hills()->get(i), order.get(i));
  track.clobber();
}

TEST(PanoramaData, NaNViewpointAndDegenerateHills) {
  // A picture without a position gives a NaN viewpoint: every derived value is NaN, nothing is
  // visible or hidden, and nothing faults (the sanitizer build checks).
  Panorama p;
  Added added;
  added.make("a", 46.6, 8.3, 3500);
  added.make("b", 46.6, 8.3, 3500);
  added.make("pole", 90, 0, 0);
  added.make("south pole", -90, 0, 0);
  added.make("", 0, 0, 0, HILL_TRACK_POINT);
  added.give(p);
  p.set_view_lat(NAN);
  // Only the track point is close, and its NaN bearing is not visible.
  EXPECT_EQ(p.get_close_hills()->get_num(), 1);
  EXPECT_EQ(p.get_visible_hills()->get_num(), 0);
  p.set_view_lat(0);
  p.set_view_long(0);
  p.set_scale(0);
  p.set_scale(-100);
  p.set_height_dist_ratio(-1);
  p.set_projection(Camera::PROJECTION_CYLINDRICAL);
  p.set_view_lat(-90);
  SUCCEED();
}

// The hidden test's results are kept from step to step of the controls (the visibility ratio,
// the centre, the threshold); after every step of each sequence the lists, flags and positions
// must be those of a panorama made afresh with the same settings, and the hidden flags those of
// the pairwise definition over the close list. The scene: 400 hills within 60 km of 46.5° N
// 8° E (seeded), a few of them twice at one place (duplicates), seen from 1500 m.
TEST(PanoramaSteps, ControlSequencesMatchAFreshPanorama) {
  vt::TempDir dir;
  const std::string data = dir.file("hills.dat");
  {
    std::mt19937 rng = vt::test_rng();
    std::uniform_real_distribution<double> bearing(0, 2 * pi), dist(1000, 60000), h(500, 4000);
    std::string text;
    char line[128];
    for (int i = 0; i < 400; i++) {
      const double b = bearing(rng), d = rad2deg(dist(rng) / 6371000.0);
      const double lat = 46.5 + d * cos(b), lon = 8.0 + d * sin(b) / cos(deg2rad(46.5));
      const double height = h(rng);
      snprintf(line, sizeof line, ",h%d,,%.6f,%.6f,%.0f\n", i, lat, lon, height);
      text += line;
      if (i % 40 == 0) { // the same place again
        snprintf(line, sizeof line, ",d%d,,%.6f,%.6f,%.0f\n", i, lat, lon, height);
        text += line;
      }
    }
    vt::write_file(data, text);
  }
  struct Step {
    double ratio, centre, hide; // degrees for the centre
  };
  struct Sequence {
    const char *what;
    double view_height; // metres
    std::vector<Step> steps;
  };
  const Sequence sequences[] = {
      {"slider at its far end, back and forth",
       1500,
       {{0.07, 0, 1.2}, {0.01, 0, 1.2}, {0.0101, 0, 1.2}, {0.01, 0, 1.2}, {0.0101, 0, 1.2}}},
      {"slider dragged down and up again",
       1500,
       {{0.1, 30, 1.2},
        {0.08, 30, 1.2},
        {0.06, 30, 1.2},
        {0.04, 30, 1.2},
        {0.03, 30, 1.2},
        {0.02, 30, 1.2},
        {0.015, 30, 1.2},
        {0.01, 30, 1.2},
        {0.02, 30, 1.2},
        {0.05, 30, 1.2},
        {0.1, 30, 1.2},
        {0.01, 30, 1.2}}},
      {"turns between slider steps",
       1500,
       {{0.03, 0, 1.2},
        {0.03, 40, 1.2},
        {0.02, 40, 1.2},
        {0.02, 100, 1.2},
        {0.05, 100, 1.2},
        {0.015, 200, 1.2},
        {0.015, 10, 1.2},
        {0.04, 10.5, 1.2},
        {0.012, 11, 1.2}}},
      {"threshold changes between slider steps",
       1500,
       {{0.02, 300, 1.2},
        {0.02, 300, 0.5},
        {0.01, 300, 0.5},
        {0.03, 300, 0.5},
        {0.03, 300, 3.0},
        {0.01, 300, 3.0},
        {0.05, 300, 3.0}}},
      // From below sea level a nearer hill seen higher can be less close (height over
      // distance) than the hill it hides: hiders come and go with the ratio.
      {"viewpoint below sea level, slider dragged both ways",
       -3000,
       {{0.1, 0, 1.2},
        {0.06, 0, 1.2},
        {0.04, 0, 1.2},
        {0.03, 0, 1.2},
        {0.02, 0, 1.2},
        {0.01, 0, 1.2},
        {0.03, 0, 1.2},
        {0.06, 0, 1.2},
        {0.1, 0, 1.2},
        {0.02, 0, 1.2}}},
  };
  auto names = [](const Hills *l) {
    std::vector<std::string> v;
    for (int i = 0; i < l->get_num(); i++)
      v.push_back(l->get(i)->name);
    return v;
  };
  for (const Sequence &seq : sequences) {
    SCOPED_TRACE(seq.what);
    Panorama p;
    p.set_view_lat(46.5);
    p.set_view_long(8.0);
    p.set_view_height(seq.view_height);
    ASSERT_EQ(p.load_data(data.c_str()), 0);
    for (size_t k = 0; k < seq.steps.size(); k++) {
      const Step &s = seq.steps[k];
      SCOPED_TRACE("step " + std::to_string(k));
      // The setters of what changed only, as the controls call them.
      if (s.hide != p.get_hide_value())
        p.set_hide_value(s.hide);
      if (s.centre != p.get_direction())
        p.set_direction(s.centre);
      if (s.ratio != p.get_height_dist_ratio())
        p.set_height_dist_ratio(s.ratio);

      Panorama fresh;
      fresh.set_view_lat(46.5);
      fresh.set_view_long(8.0);
      fresh.set_view_height(seq.view_height);
      fresh.set_hide_value(s.hide);
      fresh.set_direction(s.centre);
      fresh.set_height_dist_ratio(s.ratio);
      ASSERT_EQ(fresh.load_data(data.c_str()), 0);

      ASSERT_EQ(names(p.get_close_hills()), names(fresh.get_close_hills()));
      Hills *visible = p.get_visible_hills(), *fresh_visible = fresh.get_visible_hills();
      ASSERT_EQ(names(visible), names(fresh_visible));
      ASSERT_GT(visible->get_num(), 10);
      int hidden = 0;
      for (int i = 0; i < visible->get_num(); i++) {
        const Hill *m = visible->get(i), *f = fresh_visible->get(i);
        SCOPED_TRACE(m->name);
        EXPECT_EQ(m->flags & (HILL_VISIBLE | HILL_HIDDEN), f->flags & (HILL_VISIBLE | HILL_HIDDEN));
        EXPECT_EQ(m->x, f->x);
        EXPECT_EQ(m->y, f->y);
        hidden += (m->flags & HILL_HIDDEN) != 0;
      }
      EXPECT_GT(hidden, 0);
      EXPECT_LT(hidden, visible->get_num());
      // The definition over the fresh close list, deciding its visible hills.
      Hills *close = fresh.get_close_hills();
      std::vector<unsigned char> targets(close->get_num());
      for (int i = 0; i < close->get_num(); i++)
        targets[i] = (close->get(i)->flags & HILL_VISIBLE) != 0;
      HiddenTest::mark_pairwise(close, s.hide, pi, targets.data());
      for (int i = 0; i < visible->get_num(); i++)
        EXPECT_EQ(visible->get(i)->flags & HILL_HIDDEN, fresh_visible->get(i)->flags & HILL_HIDDEN)
            << visible->get(i)->name;
    }
  }
}

// A hill hidden by one nearer hill alone, seen from 3000 m below sea level, where the nearer
// hill (900 m at 5 km: height over distance 0.18) is less close than the one it hides (4000 m
// at 20 km: 0.2): as the ratio crosses 0.18 the hider leaves and comes back, and the hidden
// flag must follow (hand-derived: elevations about 0.66 and 0.34 rad, 0.5° apart, slope ≫ 1.2).
TEST(PanoramaSteps, HiddenFlagFollowsAHiderThatLeavesAndReturns) {
  Panorama p;
  p.set_view_lat(46.5);
  p.set_view_long(8.0);
  p.set_view_height(-3000);
  Added added;
  auto place = [&](const char *name, double bearing_deg, double dist_m, double h) {
    const double b = deg2rad(bearing_deg), d = rad2deg(dist_m / 6371000.0);
    return added.make(name, 46.5 + d * cos(b), 8.0 + d * sin(b) / cos(deg2rad(46.5)), h);
  };
  Hill *m = place("far", 0.0, 20000, 4000);
  Hill *n = place("near", 0.5, 5000, 900);
  added.give(p);
  const struct {
    double ratio;
    bool near_close, far_hidden;
  } steps[] = {{0.1, true, true},
               {0.19, false, false},
               {0.1, true, true},
               {0.19, false, false},
               {0.05, true, true}};
  for (const auto &s : steps) {
    SCOPED_TRACE(s.ratio);
    p.set_height_dist_ratio(s.ratio);
    ASSERT_TRUE(p.get_visible_hills()->contains(m));
    EXPECT_EQ(p.get_close_hills()->contains(n) != 0, s.near_close);
    EXPECT_EQ((m->flags & HILL_HIDDEN) != 0, s.far_hidden);
  }
}

// Removing points (an export's, a track's) moves the hills after them to other positions of the
// close list, whose blocks the hidden test skips by their highest elevation: those maxima must
// follow, or a hider that moved into a block of low points is skipped. 64 low export points
// (one block) at bearings above a hider and the hill it hides; the hidden one comes into view
// only after they are removed; 600 more low hills out of both views make the close list long
// enough for the two hills that come into view to be decided one by one
// (HiddenTest::find_hider), which reads the maxima.
TEST(PanoramaSteps, AHiderStillHidesAfterPointsBeforeItAreRemoved) {
  Panorama p;
  p.set_view_lat(46.5);
  p.set_view_long(8.0);
  p.set_view_height(1500);
  p.set_height_dist_ratio(0.001);
  p.set_direction(240); // the hills lie out of view
  auto at = [](double bearing_deg, double dist_m) {
    const double b = deg2rad(bearing_deg), d = rad2deg(dist_m / 6371000.0);
    return std::make_pair(46.5 + d * cos(b), 8.0 + d * sin(b) / cos(deg2rad(46.5)));
  };
  Added added;
  const auto h = at(54.0, 9000), t = at(54.5, 19000);
  Hill *hider = added.make("hider", h.first, h.second, 3500);
  Hill *hidden = added.make("hidden", t.first, t.second, 3000);
  for (int i = 0; i < 600; i++) {
    const auto f = at(310.0 + 0.06 * i, 20000);
    added.make("", f.first, f.second, 1600);
  }
  added.give(p);
  Hills exports;
  for (int i = 0; i < HiddenTest::block; i++) {
    const auto e = at(70.0 - 0.1 * i, 20000);
    exports.add(new Hill("", deg2rad(e.first), deg2rad(e.second), 1600));
    exports.get(i)->flags = HILL_EXPORT;
  }
  p.add_hills(&exports);
  ASSERT_EQ(p.get_close_hills()->get_num(), 600 + HiddenTest::block + 2);
  p.remove_hills(HILL_EXPORT);
  exports.clobber();
  p.set_direction(55);
  ASSERT_TRUE(p.get_visible_hills()->contains(hidden));
  EXPECT_EQ(hider->flags & HILL_HIDDEN, 0);
  EXPECT_NE(hidden->flags & HILL_HIDDEN, 0);
}

} // namespace

namespace {

// The direction at a picture position is the inverse of the projection, for both models, with
// nick, tilt and distortion, across north and out to the picture's corners; a position no
// number names has none.
TEST(PanoramaDirection, InverseOfTheProjection) {
  for (Camera::Projection_t type :
       {Camera::PROJECTION_RECTILINEAR, Camera::PROJECTION_CYLINDRICAL}) {
    SCOPED_TRACE(type);
    Panorama p;
    p.set_projection(type);
    p.set_direction(358.0);
    p.set_nick_angle(-2.0);
    p.set_tilt_angle(3.0);
    p.set_scale(1500.0);
    p.set_distortion_params(0.02, -0.01, 0.5);
    for (double x : {-900.0, -300.0, 0.0, 450.0, 900.0})
      for (double y : {-600.0, 0.0, 250.0, 600.0}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        double a = NAN, n = NAN, px = NAN, py = NAN;
        ASSERT_EQ(p.direction_at(x, y, &a, &n), 0);
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 2 * pi);
        ASSERT_EQ(p.get_coordinates(a, n, &px, &py), 0);
        EXPECT_LT(std::hypot(px - x, py - y), 0.01);
      }
    double a = 1.0, n = 2.0;
    EXPECT_EQ(p.direction_at(NAN, 0.0, &a, &n), 1);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(n, 2.0);
  }
}

// Find Peak's order: the hills nearest the pointed direction first, hills in one direction
// (within 0.1°) nearer first, whatever the order they came in.
TEST(PanoramaDirection, HillsByTheAngleFromAPosition) {
  Panorama p;
  p.set_view_lat(47.0);
  p.set_view_long(11.0);
  p.set_view_height(1000.0);
  p.set_direction(0.0);
  Added added;
  // 10 km and 20 km north at one elevation (about 5.7°: the heights make up for the earth's
  // curvature), 20° east of them, and 23° west.
  Hill *far = added.make("far", 47.0 + 20.0 / 111.2, 11.0, 3014);
  Hill *west = added.make("west", 47.08, 10.95, 2500);
  Hill *near = added.make("near", 47.0 + 10.0 / 111.2, 11.0, 2000);
  Hill *east = added.make("east", 47.085, 11.045, 2200);
  added.give(p);
  auto order = [&](Hill *at) {
    double x, y;
    EXPECT_EQ(p.get_coordinates(at->alph, at->a_nick, &x, &y), 0);
    Hills h(&added.list);
    EXPECT_EQ(p.sort_by_angle_from(&h, x, y), 0);
    std::string names;
    for (int i = 0; i < h.get_num(); i++)
      names += std::string(i ? " " : "") + h.get(i)->name;
    return names;
  };
  ASSERT_NEAR(near->a_nick, far->a_nick, deg2rad(0.05));
  EXPECT_EQ(order(near), "near far east west");
  EXPECT_EQ(order(east), "east near far west");
  EXPECT_EQ(order(west), "west near far east");
  Hills h(&added.list);
  EXPECT_EQ(p.sort_by_angle_from(&h, NAN, 0), 1);
  EXPECT_EQ(h.get(0), far); // unchanged
}

} // namespace
