// GridTerrain: reading ESRI ASCII grids and looking heights up between cell centres.

#include "Angles.h"
#include "GridTerrain.h"

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using angles::deg2rad;

// A 4 × 3 grid of 0.1° cells whose south-west corner is at 10° E, 46° N; the centres are at
// 10.05 … 10.35° E and 46.05 … 46.25° N, the first row of values the northernmost.
const char *grid = "ncols 4\n"
                   "nrows 3\n"
                   "xllcorner 10.0\n"
                   "yllcorner 46.0\n"
                   "cellsize 0.1\n"
                   "NODATA_value -9999\n"
                   "300 310 320 330\n"
                   "200 210 220 230\n"
                   "100 110 120 -9999\n";

TEST(GridTerrain, HeightsAtCentresAndBetween) {
  vt::TempDir dir;
  vt::write_file(dir.file("g.asc"), grid);
  GridTerrain t;
  ASSERT_EQ(t.load(dir.file("g.asc").c_str()), 0);
  EXPECT_EQ(t.columns(), 4);
  EXPECT_EQ(t.rows(), 3);
  EXPECT_EQ(t.max_height(), 330.0);
  EXPECT_STREQ(t.describe(), "grid g.asc");
  // Expected values hand-derived: bilinear in the centres' lattice. Tolerance 1e-9 m, the
  // rounding of the degree-to-radian conversions.
  const double tol = 1e-9;
  struct {
    double lon, lat, h;
  } rows[] = {
      {10.05, 46.25, 300},    // north-west centre
      {10.25, 46.15, 220},    // a centre inside
      {10.10, 46.20, 255},    // midway between four centres: (300+310+200+210)/4
      {10.125, 46.15, 207.5}, // three quarters of the way from 200 (10.05°) to 210 (10.15°)
      {10.02, 46.27, 300},    // between the outer centre and the grid's edge: the edge value
      {10.33, 46.07, 180},    // beside the south-east cell, which has no data: the other
                              // three centres with weights 0.16, 0.04, 0.16 renormalised
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.lon) + " " + std::to_string(r.lat));
    EXPECT_NEAR(t.height(deg2rad(r.lat), deg2rad(r.lon)), r.h, tol);
  }
  // Outside the outer cell edges there is no ground.
  EXPECT_EQ(t.height(deg2rad(46.1), deg2rad(9.99)), -HUGE_VAL);
  EXPECT_EQ(t.height(deg2rad(46.31), deg2rad(10.1)), -HUGE_VAL);
  // Slope: 10 m per 0.1° eastward, 100 m per 0.1° northward, in metres on the ground
  // (sphere of 6371 km; 0.1° of latitude is 11119.5 m).
  double de, dn;
  t.height_slope(deg2rad(46.12), deg2rad(10.12), &de, &dn);
  EXPECT_NEAR(dn, 100.0 / (deg2rad(0.1) * 6371000.0), 1e-9);
  EXPECT_NEAR(de, 10.0 / (deg2rad(0.1) * 6371000.0 * cos(deg2rad(46.12))), 1e-9);
}

TEST(GridTerrain, CentreRegisteredHeader) {
  vt::TempDir dir;
  vt::write_file(dir.file("c.asc"), "NCOLS 2\nNROWS 2\nXLLCENTER 11\nYLLCENTER 47\n"
                                    "CELLSIZE 1\n5 6\n1 2\n");
  GridTerrain t;
  ASSERT_EQ(t.load(dir.file("c.asc").c_str()), 0);
  EXPECT_NEAR(t.height(deg2rad(47.0), deg2rad(11.0)), 1.0, 1e-9);
  EXPECT_NEAR(t.height(deg2rad(48.0), deg2rad(12.0)), 6.0, 1e-9);
  EXPECT_NEAR(t.height(deg2rad(47.5), deg2rad(11.5)), 3.5, 1e-9);
}

TEST(GridTerrain, RejectsIncompleteFiles) {
  vt::TempDir dir;
  struct {
    const char *what, *text, *message;
  } rows[] = {
      {"missing file", nullptr, "Could not read elevation grid"},
      {"no cell size", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\n1 2\n3 4\n",
       "incomplete header"},
      {"too few heights", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n",
       "expected 2 x 2 heights"},
      {"unknown key", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nzone 5\n1 2\n3 4\n",
       "unknown header key zone"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    std::string path = dir.file("bad.asc");
    if (r.text)
      vt::write_file(path, r.text);
    else
      path = dir.file("none.asc");
    GridTerrain t;
    vt::StderrCapture capture;
    EXPECT_EQ(t.load(path.c_str()), 1);
    std::string err = capture.text();
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

} // namespace
