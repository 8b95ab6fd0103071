// The real vardel binary with an elevation model (-T): the hill export by line of sight, the
// position export's height from the ground, and models the program cannot use.

#include "PictureSupport.h"
#include "TerrainSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The scene: a plain at 1000 m (47.2 … 47.3 N, 11.45 … 11.6 E, 3″ cells) with a wall of 1600 m
// about 2 km east of the camera at 47.25 N 11.5 E; 1 km east is 0.013228° of longitude there.
const double km_east = 1.0 / (111.195 * std::cos(47.25 * M_PI / 180.0));
double plain_with_wall(double lat, double lon) {
  return std::fabs(lon - (11.5 + 2 * km_east)) < 0.0015 && std::fabs(lat - 47.25) < 0.05 ? 1600.0
                                                                                         : 1000.0;
}

struct Scene {
  vt::TempDir dir;
  std::string model = dir.file("model.tif"), data = dir.file("hills.dat");
  Scene() {
    vt::write_geotiff(model, 180, 120, 11.45, 47.3, 1.0 / 1200.0, plain_with_wall);
    // "Behind the wall" 4 km east at 1500 m, hidden by it (the line from 1010 m passes the wall
    // at 1255 m); "Above the wall" at 2500 m, seen over it (1755 m there).
    char text[256];
    snprintf(text, sizeof text,
             ",Behind the wall,,47.250000,%.6f,1500\n,Above the wall,,47.255000,%.6f,2500\n",
             11.5 + 4 * km_east, 11.5 + 4 * km_east);
    vt::write_file(data, text);
  }
  // A picture taken from 47.25 N 11.5 E: `height` (metres, or "" for none) and, with `record`,
  // looking east, 12° up, with a 50 mm lens.
  std::string picture(const std::string &name, const std::string &height, bool record) {
    const std::string path = dir.file(name);
    vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), path);
    if (record)
      vt::set_comment(path, "vardel: longitude 11.500000, latitude 47.250000, height " + height +
                                ", direction 90.000000, nick 12.000000, tilt 0.000000, "
                                "focal_length_35mm 50.000000, projection type 0, k0 0.000000, "
                                "k1 0.000000, x0 0.000000");
    else {
      std::vector<std::pair<std::string, std::string>> exif = {
          {"Exif.GPSInfo.GPSLatitude", "47/1 15/1 0/1"},
          {"Exif.GPSInfo.GPSLatitudeRef", "N"},
          {"Exif.GPSInfo.GPSLongitude", "11/1 30/1 0/1"},
          {"Exif.GPSInfo.GPSLongitudeRef", "E"}};
      if (!height.empty())
        exif.push_back({"Exif.GPSInfo.GPSAltitude", height + "/1"});
      vt::set_exif(path, exif);
    }
    return path;
  }
};

bool lists(const std::string &out, const std::string &name) {
  return out.find("\n" + name + "\t") != std::string::npos;
}

TEST(Terrain, HillExportListsTheHillsVisibleByLineOfSight) {
  Scene s;
  const std::string pic = s.picture("p.jpg", "1010.000000", true);
  vt::RunResult without = vt::run_vardel({"-d", s.data, "-E", pic});
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_TRUE(lists(without.out, "Behind the wall")) << without.out;
  EXPECT_TRUE(lists(without.out, "Above the wall")) << without.out;
  vt::RunResult with = vt::run_vardel({"-d", s.data, "-T", s.model, "-E", pic});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.err, "");
  EXPECT_FALSE(lists(with.out, "Behind the wall")) << with.out;
  EXPECT_TRUE(lists(with.out, "Above the wall")) << with.out;
  // The same with -e naming the file, and the lines of the visible hill unchanged.
  vt::RunResult e = vt::run_vardel({"-T", s.model, "-e", s.data, pic});
  EXPECT_EQ(e.out, with.out);
  const size_t at = without.out.find("\nAbove the wall\t");
  EXPECT_NE(with.out.find(without.out.substr(at, without.out.find('\n', at + 1) - at)),
            std::string::npos);
}

TEST(Terrain, PositionExportTakesTheHeightFromTheGround) {
  Scene s;
  struct Row {
    const char *what, *height;
    bool record;
    const char *printed, *err;
  } rows[] = {
      {"no altitude", "", false, "1002", "export: Height of %s taken from the terrain.\n"},
      {"an altitude below the ground", "500", false, "1002",
       "export: Height of %s taken from the terrain.\n"},
      {"a record below the ground", "-5.000000", true, "1002",
       "export: Height of %s taken from the terrain.\n"},
      {"an altitude above the ground", "1500", false, "1500", ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string pic = s.picture("p.jpg", r.height, r.record);
    vt::RunResult out = vt::run_vardel({"-T", s.model, "-p", pic});
    EXPECT_EQ(out.status, 0);
    char err[512];
    snprintf(err, sizeof err, r.err, pic.c_str());
    EXPECT_EQ(out.err, err);
    EXPECT_EQ(out.out, "," + pic + ",,47.250000,11.500000," + r.printed + "\n");
  }
  // Without a terrain a picture without altitude prints nothing, as before.
  const std::string pic = s.picture("p.jpg", "", false);
  vt::RunResult out = vt::run_vardel({"-p", pic});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "export: No altitude stored in " + pic + ".\n");
}

// Models the program cannot use: a clear message, and the mode goes on without terrain with
// the output it has without -T.
TEST(Terrain, ModelsThatCannotBeUsedAreReportedAndLeftOut) {
  Scene s;
  vt::write_file(s.dir.file("text.tif"), "not a model\n");
  // A model far away from the camera (no overlap): the line of sight has nothing to judge.
  vt::write_geotiff(s.dir.file("far.tif"), 40, 40, 5.0, 40.0, 1.0 / 1200.0,
                    [](double, double) { return 500.0; });
  const std::string pic = s.picture("p.jpg", "1010.000000", true);
  const vt::RunResult plain = vt::run_vardel({"-d", s.data, "-E", pic});
  struct Row {
    std::string model, err;
  } rows[] = {
      {s.dir.file("missing.tif"),
       "Could not load terrain " + s.dir.file("missing.tif") + ": GDAL cannot read it"},
      {s.dir.file("text.tif"),
       "Could not load terrain " + s.dir.file("text.tif") + ": GDAL cannot read it"},
      {s.dir.file("far.tif"), "Terrain " + s.dir.file("far.tif") +
                                  " has no data within reach of the viewpoint; hills are judged "
                                  "without it.\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.model);
    vt::RunResult out = vt::run_vardel({"-d", s.data, "-T", r.model, "-E", pic});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, plain.out);
    EXPECT_EQ(out.err.substr(0, r.err.size()), r.err);
    EXPECT_EQ(out.err.back(), '\n');
  }
}

} // namespace
