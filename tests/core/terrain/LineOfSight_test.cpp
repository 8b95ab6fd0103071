// LineOfSight and Horizon: hills hidden by the terrain, decided through the horizon, against the
// independent ray march of TerrainSupport on a synthetic model and on the real SRTM model; the
// panorama's use of it, and viewpoints the model does not reach.

#include "Angles.h"
#include "ElevationModel.h"
#include "Horizon.h"
#include "LineOfSight.h"
#include "Panorama.h"

#include "TerrainSupport.h"
#include "TestSupport.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using angles::deg2rad;

// The synthetic model: 0.4° × 0.4° of 3″ cells from 10.0° E, 47.0° N; a plain at 1000 m with
// four Gaussian mountains (centre, height above the plain, radius in metres) and a wall of
// 600 m running north–south at 10.30° E between 46.70° and 46.80° N.
struct Mountain {
  double lat, lon, h, r;
};
const Mountain mountains[] = {{46.80, 10.10, 1800, 2500},
                              {46.75, 10.20, 1500, 1800},
                              {46.90, 10.25, 2200, 3000},
                              {46.70, 10.35, 1200, 1500}};
const double cell = 1.0 / 1200.0;

double synthetic(double lat, double lon) {
  double h = 1000;
  for (const Mountain &m : mountains) {
    const double dn = (lat - m.lat) * 111195.0, de = (lon - m.lon) * 111195.0 * cos(deg2rad(lat));
    h += m.h * exp(-(dn * dn + de * de) / (m.r * m.r));
  }
  if (std::fabs(lon - 10.30) < 0.0015 && lat > 46.70 && lat < 46.80)
    h = std::max(h, 1600.0);
  return h;
}

class Synthetic : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new vt::TempDir();
    vt::write_geotiff(dir->file("synthetic.tif"), 480, 480, 10.0, 47.0, cell, synthetic);
    std::string err;
    model = ElevationModel::open(dir->file("synthetic.tif").c_str(), &err);
  }
  static void TearDownTestSuite() {
    model.reset();
    delete dir;
  }
  static vt::TempDir *dir;
  static std::shared_ptr<const ElevationModel> model;
};
vt::TempDir *Synthetic::dir = nullptr;
std::shared_ptr<const ElevationModel> Synthetic::model;

// Whether the horizon of `eye` hides the point `p` (radians, metres).
bool horizon_hides(const LineOfSight &los, const geodesy::Position &eye,
                   const geodesy::Position &p) {
  const geodesy::Frame f = geodesy::local_frame(eye);
  const geodesy::Vector v = geodesy::ecef(p);
  double e, n;
  geodesy::east_north(f, v.x, v.y, v.z, &e, &n);
  const double s = geodesy::horizontal_distance(e, n);
  return los.hides(geodesy::bearing(e, n),
                   geodesy::elevation(geodesy::up(f, v.x, v.y, v.z), s, f.lift_per_metre), s);
}

// A panorama's line of sight brought to `eye` through an empty close list.
void bring_to(LineOfSight *los, const geodesy::Position &eye) {
  Hills none;
  los->mark_hidden(&none, eye);
}

TEST_F(Synthetic, CasesOfTheLineOfSight) {
  ASSERT_TRUE(model);
  struct Row {
    const char *what;
    double eye_lat, eye_lon, eye_h, lat, lon, h;
    bool hidden; // hand-derived from the mountains above
  } rows[] = {
      {"from one top across the plain to a higher one", 46.80, 10.10, 2810, 46.90, 10.25, 3200,
       false},
      {"a point on the plain behind the wall", 46.75, 10.28, 1010, 46.75, 10.33, 1005, true},
      {"the same point seen from above the wall", 46.75, 10.28, 2500, 46.75, 10.33, 1005, false},
      {"behind the mountain at 46.80 N 10.10 E", 46.80, 10.03, 1010, 46.80, 10.17, 1100, true},
      // A summit of the data lies beside the model's highest cell and above it: the clearance
      // keeps it from hiding itself.
      {"a summit 80 m off its model top and 40 m above", 46.90, 10.25, 3210, 46.8007, 10.10, 2840,
       false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const geodesy::Position eye{deg2rad(r.eye_lat), deg2rad(r.eye_lon), r.eye_h};
    const geodesy::Position p{deg2rad(r.lat), deg2rad(r.lon), r.h};
    LineOfSight los;
    los.set_terrain(model);
    bring_to(&los, eye);
    EXPECT_EQ(horizon_hides(los, eye, p), r.hidden);
    EXPECT_EQ(
        vt::ray_march_hides(*model, eye, p, LineOfSight::target_clearance, LineOfSight::tolerance),
        r.hidden)
        << "the ray march";
  }
}

// Precision and recall of "visible" by the horizon against the ray march over random points
// 0 to 300 m above the ground, seen from three eyes; both at least 0.97 (the rate the horizon's
// bins and rings are chosen for, measured 0.99 here).
TEST_F(Synthetic, AgreesWithTheRayMarch) {
  ASSERT_TRUE(model);
  std::mt19937 rng(vt::test_seed());
  std::uniform_real_distribution<double> lat(46.62, 46.98), lon(10.02, 10.38), above(0, 300);
  double tp = 0, shown = 0, visible = 0;
  for (const geodesy::Position eye : {geodesy::Position{deg2rad(46.75), deg2rad(10.15), 1020},
                                      geodesy::Position{deg2rad(46.90), deg2rad(10.25), 3210},
                                      geodesy::Position{deg2rad(46.65), deg2rad(10.30), 1500}}) {
    LineOfSight los;
    los.set_terrain(model);
    bring_to(&los, eye);
    for (int i = 0; i < 300; i++) {
      const double la = deg2rad(lat(rng)), lo = deg2rad(lon(rng));
      const geodesy::Position p{la, lo, model->height(la, lo) + above(rng)};
      const bool by_horizon = !horizon_hides(los, eye, p);
      const bool by_march = !vt::ray_march_hides(*model, eye, p, LineOfSight::target_clearance,
                                                 LineOfSight::tolerance);
      shown += by_horizon;
      visible += by_march;
      tp += by_horizon && by_march;
    }
  }
  ASSERT_GT(visible, 100) << "too few visible points to judge";
  EXPECT_GE(tp / shown, 0.97) << "precision";
  EXPECT_GE(tp / visible, 0.97) << "recall";
}

// The silhouette at exact bearings against a march along each bearing's geodesic
// (GeographicLib, every 10 m, the model's bilinear height placed with Geodesy). The silhouette
// is that of the triangulated model, nowhere below the bilinear surface and above it by at
// most a quarter of a cell's diagonal difference: never lower than the march (but for the
// interpolation in bearing across near edges, 5e-5 rad), and on the smooth mountains within
// 0.3 mrad of it at nine bearings of ten. Beside the wall (600 m rising within a cell, 760 m
// away) its cells stand up to 150 m above the bilinear ramp, so there the bound is looser. Bearings
// where the march's highest point lies at the model's edge are left out (the silhouette ends there
// half a cell sooner). The bins' skyline is recorded beside it: drawn at the bin centres, it is off
// by the terrain's rise across half a bin.
TEST_F(Synthetic, SilhouetteAgreesWithAMarchAlongEachBearing) {
  ASSERT_TRUE(model);
  const GeographicLib::Geodesic &wgs = GeographicLib::Geodesic::WGS84();
  struct Case {
    geodesy::Position eye;
    double median, p90; ///< radians
  };
  for (const Case &k : {Case{{deg2rad(46.75), deg2rad(10.15), 1020}, 5e-5, 3e-4},
                        Case{{deg2rad(46.90), deg2rad(10.25), 3210}, 5e-5, 3e-4},
                        Case{{deg2rad(46.76), deg2rad(10.29), 1300}, 4e-4, 5e-3}}) {
    const geodesy::Position &eye = k.eye;
    SCOPED_TRACE(angles::rad2deg(eye.phi));
    Horizon hz;
    ASSERT_GT(hz.compute(*model, eye), 0u);
    const geodesy::Frame f = geodesy::local_frame(eye);
    std::vector<double> off, off_bins;
    for (double b = 0.37; b < 360; b += 1.3) {
      const GeographicLib::GeodesicLine line =
          wgs.Line(angles::rad2deg(eye.phi), angles::rad2deg(eye.lam), b);
      double top = -HUGE_VAL, at = 0, d = 10;
      for (; d < 60000; d += 10) {
        double la, lo;
        line.Position(d, la, lo);
        const double h = model->height(deg2rad(la), deg2rad(lo));
        if (std::isnan(h))
          break;
        const geodesy::Vector v = geodesy::ecef({deg2rad(la), deg2rad(lo), h});
        double e, n;
        geodesy::east_north(f, v.x, v.y, v.z, &e, &n);
        const double el = geodesy::elevation(geodesy::up(f, v.x, v.y, v.z),
                                             geodesy::horizontal_distance(e, n), f.lift_per_metre);
        if (el > top) {
          top = el;
          at = d;
        }
      }
      if (d - at < 300)
        continue;
      const double sil = hz.silhouette(deg2rad(b));
      EXPECT_GE(sil, top - 5e-5) << "bearing " << b;
      off.push_back(std::fabs(sil - top));
      off_bins.push_back(std::fabs(hz.skyline(deg2rad(b)) - top));
    }
    ASSERT_GT(off.size(), 150u);
    std::sort(off.begin(), off.end());
    std::sort(off_bins.begin(), off_bins.end());
    EXPECT_LT(off[off.size() / 2], k.median) << "median, radians";
    EXPECT_LT(off[off.size() * 9 / 10], k.p90) << "90 %, radians";
    RecordProperty("median_bins_rad", std::to_string(off_bins[off_bins.size() / 2]));
  }
}

// The nearer ridges: a plain at 1000 m with a ridge 300 m high 2 km east of the eye and one
// 1500 m high 8 km east, both running north–south. Due east the far ridge is the skyline and
// the near one a ridge (its crest where the ridge's top is, seen 0.148 rad up); due west, with
// nothing but the plain, there is none.
TEST(Ridges, NearerRidgeBelowTheSkyline) {
  vt::TempDir dir;
  const double lat0 = 47.0, lon0 = 10.0, m_per_deg_lon = 111320.0 * cos(deg2rad(lat0));
  auto ridges = [&](double lat, double lon) {
    (void)lat;
    const double x = (lon - lon0) * m_per_deg_lon;
    return 1000 + 300 * exp(-std::pow((x - 2000) / 150, 2)) +
           1500 * exp(-std::pow((x - 8000) / 400, 2));
  };
  vt::write_geotiff(dir.file("r.tif"), 480, 240, lon0 - 0.2, lat0 + 0.1, cell, ridges);
  std::string err;
  std::shared_ptr<ElevationModel> m = ElevationModel::open(dir.file("r.tif").c_str(), &err);
  ASSERT_TRUE(m) << err;
  Horizon hz;
  ASSERT_GT(hz.compute(*m, {deg2rad(lat0), deg2rad(lon0), 1002}), 0u);
  // The bins within 0.5° of due east and of due west (the horizon's bins have gaps where no
  // cell centre falls at the crest).
  const int east = static_cast<int>(deg2rad(90.0) / hz.bin_width());
  const int west = static_cast<int>(deg2rad(270.0) / hz.bin_width());
  int found = 0;
  for (const Horizon::Ridge &r : hz.ridges()) {
    EXPECT_GT(std::abs(r.bin - west), 5) << r.bin;
    if (std::abs(r.bin - east) > 5)
      continue;
    found++;
    EXPECT_NEAR(r.dist, 2000, 150);
    EXPECT_NEAR(r.eps, atan2(298.0, 2000.0), 0.01);
    EXPECT_LT(r.eps, hz.skyline((r.bin + 0.5) * hz.bin_width()));
  }
  EXPECT_GE(found, 6);
}

// The progress hook: with a threshold of 0 s every computation reports, its fractions growing
// in [0, 1) and then 1 once, for the horizon and for its silhouette (built at its first use);
// with the hook cleared nothing is reported.
TEST_F(Synthetic, LongComputationsReportTheirProgress) {
  ASSERT_TRUE(model);
  std::vector<double> seen;
  Horizon::set_progress_hook(
      [](double fraction, void *data) {
        static_cast<std::vector<double> *>(data)->push_back(fraction);
      },
      &seen, 0.0);
  auto check = [&](const char *what) {
    SCOPED_TRACE(what);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), 1.0);
    for (size_t i = 0; i + 1 < seen.size(); i++) {
      EXPECT_GE(seen[i], 0.0);
      EXPECT_LT(seen[i], 1.0);
      if (i > 0) {
        EXPECT_GE(seen[i], seen[i - 1]);
      }
    }
    seen.clear();
  };
  Horizon hz;
  ASSERT_GT(hz.compute(*model, {deg2rad(46.75), deg2rad(10.15), 1020}), 0u);
  check("horizon");
  EXPECT_GT(hz.silhouette_step(), 0.0);
  check("silhouette");
  EXPECT_GT(hz.silhouette(deg2rad(90.0)), -HUGE_VAL);
  EXPECT_TRUE(seen.empty()) << "the silhouette is built once";
  Horizon::set_progress_hook(nullptr, nullptr);
  ASSERT_GT(hz.compute(*model, {deg2rad(46.75), deg2rad(10.15), 1020}), 0u);
  EXPECT_GT(hz.silhouette_step(), 0.0);
  EXPECT_TRUE(seen.empty());
}

// On the worker thread: the same horizon and silhouette as on the calling thread, for the
// latest of two viewpoints asked for one after the other; nothing while it is on its way, and
// nothing of the old terrain after a new one.
TEST_F(Synthetic, WorkerComputesTheLatestViewpointsHorizon) {
  ASSERT_TRUE(model);
  const geodesy::Position eye1{deg2rad(46.75), deg2rad(10.28), 1100},
      eye2{deg2rad(46.80), deg2rad(10.15), 2000};
  LineOfSight here;
  here.set_terrain(model);
  bring_to(&here, eye1);
  ASSERT_FALSE(here.horizon().empty());
  EXPECT_FALSE(here.pending());

  std::atomic<int> ready{0};
  LineOfSight there;
  there.set_terrain(model);
  there.compute_in_background(
      [](void *data) { static_cast<std::atomic<int> *>(data)->fetch_add(1); }, &ready, 0.0);
  bring_to(&there, eye2);
  if (!there.horizon().empty()) {
    EXPECT_EQ(there.horizon().eye().phi, eye2.phi) << "only the horizon of this viewpoint";
  }
  bring_to(&there, eye1);
  if (there.pending() && !there.horizon().empty()) {
    EXPECT_EQ(there.horizon().eye().phi, eye1.phi);
    EXPECT_EQ(there.horizon().silhouette_step(), 0.0) << "the hills' part first";
  }
  there.wait();
  EXPECT_FALSE(there.pending());
  const Horizon &a = here.horizon(), &b = there.horizon();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.eye().phi, eye1.phi);
  EXPECT_EQ(b.eye().h, a.eye().h);
  for (double deg = 0; deg < 360; deg += 7.3) {
    for (double s : {500.0, 2500.0, 9000.0, 30000.0})
      EXPECT_EQ(a.max_elevation(deg2rad(deg), s), b.max_elevation(deg2rad(deg), s)) << deg;
    EXPECT_EQ(a.silhouette(deg2rad(deg)), b.silhouette(deg2rad(deg))) << deg;
  }
  EXPECT_EQ(a.ridges().size(), b.ridges().size());
  for (int i = 0; i < 1000 && ready.load() == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(ready.load(), 1) << "the hook heard of the result";

  // A new terrain drops the request still under way.
  bring_to(&there, eye2);
  there.set_terrain(model);
  EXPECT_FALSE(there.pending());
  EXPECT_FALSE(there.wait());
  EXPECT_TRUE(there.horizon().empty());
  bring_to(&there, eye2);
  there.wait();
  EXPECT_FALSE(there.horizon().empty());

  // Stopped with a request under way (as the program does before it exits): the thread ends,
  // nothing is pending, and the next horizon is computed on the calling thread, the same as
  // `here`'s.
  bring_to(&there, eye1);
  there.stop_background();
  EXPECT_FALSE(there.pending());
  there.stop_background(); // a second stop does nothing
  bring_to(&there, eye2);
  bring_to(&there, eye1);
  EXPECT_FALSE(there.pending());
  ASSERT_FALSE(there.horizon().empty());
  EXPECT_EQ(there.horizon().eye().phi, eye1.phi);
  for (double deg = 0; deg < 360; deg += 7.3)
    EXPECT_EQ(a.max_elevation(deg2rad(deg), 2500.0),
              there.horizon().max_elevation(deg2rad(deg), 2500.0))
        << deg;
}

// The panorama with its horizons on the worker decides as with them on its own thread once
// the horizon is there.
TEST_F(Synthetic, PanoramaDecidesAgainWhenTheWorkersHorizonArrives) {
  ASSERT_TRUE(model);
  Hills hills;
  hills.add(new Hill("behind the wall", deg2rad(46.75), deg2rad(10.33), 1005));
  hills.add(new Hill("plain", deg2rad(46.65), deg2rad(10.15), 1005));
  Panorama pan;
  pan.compute_horizon_in_background(nullptr, nullptr);
  pan.set_projection(Camera::PROJECTION_CYLINDRICAL);
  pan.set_height_dist_ratio(0.001);
  pan.set_view_lat(46.75);
  pan.set_view_long(10.28);
  pan.set_view_height(1100);
  pan.add_hills(&hills);
  auto hidden = [&](int i) { return (hills.get(i)->flags & HILL_HIDDEN) != 0; };
  pan.set_terrain(model);
  if (pan.get_line_of_sight().horizon().empty()) {
    EXPECT_FALSE(hidden(0)) << "the hidden test's flag until the horizon is there";
  }
  pan.wait_for_terrain_horizon();
  EXPECT_TRUE(hidden(0));
  EXPECT_FALSE(hidden(1));
  EXPECT_FALSE(pan.take_terrain_horizon()) << "taken already";
  // Two changes in a row: the later one's horizon decides.
  pan.set_view_height(1200);
  pan.set_view_height(2500);
  pan.wait_for_terrain_horizon();
  EXPECT_EQ(pan.get_line_of_sight().eye().h, 2500);
  EXPECT_FALSE(hidden(0));

  for (int i = 0; i < hills.get_num(); i++)
    hills.get(i)->flags |= HILL_EXPORT;
  pan.remove_hills(HILL_EXPORT);
  hills.clobber();
}

// The panorama: close hills inside the model by the line of sight, those outside by the hidden
// test; a viewpoint the model does not reach leaves every hill to the hidden test, with a note.
TEST_F(Synthetic, PanoramaUsesTheTerrainInsideTheModelOnly) {
  ASSERT_TRUE(model);
  Hills hills;
  // Behind the wall (hidden by the terrain only), a point on the open plain (visible), and a
  // hill far outside the model directly behind a higher, nearer one, also outside (hidden
  // test).
  hills.add(new Hill("behind the wall", deg2rad(46.75), deg2rad(10.33), 1005));
  hills.add(new Hill("plain", deg2rad(46.65), deg2rad(10.15), 1005));
  hills.add(new Hill("near outside", deg2rad(46.75), deg2rad(9.90), 3000));
  hills.add(new Hill("far outside", deg2rad(46.75), deg2rad(9.80), 2900));
  Panorama pan;
  // The panoramic model sees every bearing: hidden flags are decided for the hills in view.
  pan.set_projection(Camera::PROJECTION_CYLINDRICAL);
  pan.set_height_dist_ratio(0.001);
  pan.set_view_lat(46.75);
  pan.set_view_long(10.28);
  pan.set_view_height(1100);
  pan.add_hills(&hills);
  auto hidden = [&](const char *name) {
    for (int i = 0; i < hills.get_num(); i++)
      if (std::string(hills.get(i)->name) == name)
        return (hills.get(i)->flags & HILL_HIDDEN) != 0;
    ADD_FAILURE() << name;
    return false;
  };
  EXPECT_FALSE(hidden("behind the wall")) << "no terrain yet";
  EXPECT_TRUE(hidden("far outside")) << "the hidden test";
  pan.set_terrain(model);
  EXPECT_TRUE(hidden("behind the wall"));
  EXPECT_FALSE(hidden("plain"));
  EXPECT_TRUE(hidden("far outside")) << "outside the model: still the hidden test";
  EXPECT_FALSE(hidden("near outside"));
  // Up above the wall the horizon is computed again.
  pan.set_view_height(2500);
  EXPECT_FALSE(hidden("behind the wall"));

  // A viewpoint 500 km away: no terrain in reach, the hidden test alone, one note.
  testing::internal::CaptureStderr();
  pan.set_view_lat(42.0);
  pan.set_view_height(2501);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("has no data within reach of the viewpoint"), std::string::npos) << err;
  EXPECT_EQ(err.find("\n"), err.size() - 1) << "one line: " << err;
  EXPECT_TRUE(pan.get_line_of_sight().horizon().empty());

  for (int i = 0; i < hills.get_num(); i++)
    hills.get(i)->flags |= HILL_EXPORT;
  pan.remove_hills(HILL_EXPORT);
  hills.clobber();
}

TEST_F(Synthetic, EyeBelowTheGroundStandsOnIt) {
  ASSERT_TRUE(model);
  LineOfSight los;
  los.set_terrain(model);
  const double phi = deg2rad(46.80), lam = deg2rad(10.10);
  bring_to(&los, {phi, lam, 0.0});
  EXPECT_NEAR(los.eye().h, model->height(phi, lam) + 2.0, 1e-9);
  EXPECT_NEAR(ground_eye_height(model.get(), phi, lam), model->height(phi, lam) + 2.0, 1e-9);
  EXPECT_TRUE(std::isnan(ground_eye_height(nullptr, phi, lam)));
}

// A mosaic of the whole earth at 1″ (1296000 × 648000 cells, the synthetic model placed in it
// by a VRT): the horizon averages blocks of cells so that its read stays bounded, says so once,
// and still sees the wall.
TEST_F(Synthetic, HugeMosaicIsThinnedWithANote) {
  ASSERT_TRUE(model);
  // The synthetic model's 3″ cells from 10.0° E, 47.0° N are 3 × 3 cells of the mosaic.
  const std::string vrt = dir->file("earth.vrt");
  vt::write_file(vrt, "<VRTDataset rasterXSize=\"1296000\" rasterYSize=\"648000\">\n"
                      "  <SRS>EPSG:4326</SRS>\n"
                      "  <GeoTransform>-180, 0.000277777777777778, 0, 90, 0, "
                      "-0.000277777777777778</GeoTransform>\n"
                      "  <VRTRasterBand dataType=\"Float32\" band=\"1\">\n"
                      "    <NoDataValue>-32768</NoDataValue>\n"
                      "    <SimpleSource>\n"
                      "      <SourceFilename relativeToVRT=\"1\">synthetic.tif</SourceFilename>\n"
                      "      <SourceBand>1</SourceBand>\n"
                      "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"480\" ySize=\"480\"/>\n"
                      "      <DstRect xOff=\"684000\" yOff=\"154800\" xSize=\"1440\" "
                      "ySize=\"1440\"/>\n"
                      "    </SimpleSource>\n"
                      "  </VRTRasterBand>\n"
                      "</VRTDataset>\n");
  std::string err;
  std::shared_ptr<const ElevationModel> earth = ElevationModel::open(vrt.c_str(), &err);
  ASSERT_TRUE(earth) << err;
  EXPECT_NEAR(earth->height(deg2rad(46.80), deg2rad(10.10)),
              model->height(deg2rad(46.80), deg2rad(10.10)), 1.0);
  LineOfSight los;
  los.set_terrain(earth);
  const geodesy::Position eye{deg2rad(46.75), deg2rad(10.28), 1010};
  testing::internal::CaptureStderr();
  bring_to(&los, eye);
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_GT(los.horizon().thinning(), 1);
  EXPECT_NE(note.find("is large: for the line of sight its cells are averaged in blocks of"),
            std::string::npos)
      << note;
  EXPECT_TRUE(horizon_hides(los, eye, {deg2rad(46.75), deg2rad(10.33), 1005}));
}

// The real model with the peaks of the data from three viewpoints: the labelled peaks against
// the ray march, precision and recall at least 0.97 (bench/terrain_bench.cpp measures 48 views).
TEST(LineOfSightSrtm, AgreesWithTheRayMarch) {
  const std::string dir = vt::shared_data_dir();
  if (dir.empty())
    GTEST_SKIP() << "no real test data in " << VARDEL_SHARED_DATA_DIR;
  std::string err;
  std::shared_ptr<const ElevationModel> m =
      ElevationModel::open((dir + "/dem/srtm_oetztal.tif").c_str(), &err);
  ASSERT_TRUE(m) << err;
  double tp = 0, shown = 0, visible = 0;
  struct View {
    double lat, lon, h;
  } views[] = {{46.885243, 10.867279, 3768}, {46.8570, 10.9120, NAN}, {46.989669, 10.795385, 3532}};
  for (const View &v : views) {
    Panorama pan;
    pan.set_projection(Camera::PROJECTION_CYLINDRICAL); // every bearing in view
    ASSERT_EQ(pan.load_data((dir + "/peaks-oetztal.dat").c_str()), 0);
    pan.set_view_lat(v.lat);
    pan.set_view_long(v.lon);
    pan.set_view_height(std::isnan(v.h) ? ground_eye_height(m.get(), deg2rad(v.lat), deg2rad(v.lon))
                                        : v.h);
    pan.set_terrain(m);
    const geodesy::Position eye{deg2rad(v.lat), deg2rad(v.lon), pan.get_view_height()};
    Hills *close = pan.get_close_hills();
    for (int i = 0; i < close->get_num(); i++) {
      const Hill *h = close->get(i);
      if (h->flags & HILL_DUPLICATE)
        continue;
      const bool by_pan = !(h->flags & HILL_HIDDEN);
      const bool by_march =
          !vt::ray_march_hides(*m, eye, {h->phi, h->lam, h->height}, LineOfSight::target_clearance,
                               LineOfSight::tolerance);
      shown += by_pan;
      visible += by_march;
      tp += by_pan && by_march;
    }
  }
  EXPECT_GE(tp / shown, 0.97) << "precision";
  EXPECT_GE(tp / visible, 0.97) << "recall";
}

} // namespace
