// Orientation from the skyline (PhotoSkyline, Orientation) on pictures rendered by
// vardel-render with a known camera, with the GeoTIFF model the renderer writes of the terrain
// it drew; and the pictures and viewpoints that must give no confident match.

#include "ImageMetaData.h"
#include "LineOfSight.h"
#include "Orientation.h"
#include "Picture.h"
#include "TerrainView.h"

#include "PictureSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The peaks of the data file within 20 km of the Fluchtkogel: the synthesised terrain is the
// plain floor from 15 km beyond them, far below the skyline, so a model written out to 40 km
// holds everything the pictures show above the floor.
std::string near_peaks() {
  const double lat0 = 46.858227, lon0 = 10.792200;
  std::string near;
  std::istringstream in(vt::read_file(VARDEL_SOURCE_DIR "/data/vardel.dat"));
  std::string line;
  while (std::getline(in, line)) {
    double lat, lon;
    size_t f3 = 0;
    for (int k = 0; k < 3 && f3 != std::string::npos; k++)
      f3 = line.find(',', f3 + (k ? 1 : 0));
    if (f3 == std::string::npos || sscanf(line.c_str() + f3 + 1, "%lf,%lf", &lat, &lon) != 2)
      continue;
    const double dn = (lat - lat0) * 111.2, de = (lon - lon0) * 111.2 * std::cos(lat0 * M_PI / 180);
    if (dn * dn + de * de < 20.0 * 20.0)
      near += line + "\n";
  }
  return near;
}

// A camera of a rendered picture: the viewpoint peak and the angles, degrees and millimetres;
// whether the match is to be confident.
struct Camera {
  const char *viewpoint;
  double direction, nick, tilt, focal35;
  bool confident = true;
};

// Renders `cam` at `size` into `dir`/`name`.jpg with EXIF position and focal length but no
// record, and with `model` the terrain as a GeoTIFF.
void render(const vt::TempDir &dir, const std::string &name, const Camera &cam,
            const std::string &size, const std::string &model = "") {
  static const std::string peaks = near_peaks();
  vt::write_file(dir.file("near.dat"), peaks);
  std::vector<std::string> args = {"-d",          dir.file("near.dat"),
                                   "-v",          cam.viewpoint,
                                   "--size",      size,
                                   "--focal35",   std::to_string(cam.focal35),
                                   "--direction", std::to_string(cam.direction),
                                   "--nick",      std::to_string(cam.nick),
                                   "--tilt",      std::to_string(cam.tilt),
                                   "-o",          dir.file(name + ".jpg"),
                                   "-t",          dir.file(name + ".truth")};
  if (!model.empty())
    for (const char *a : {"--terrain-out", model.c_str(), "--terrain-radius", "40"})
      args.push_back(a);
  const vt::RunResult r = vt::run(VARDEL_RENDER_BINARY, args);
  ASSERT_EQ(r.status, 0) << r.err;
}

double angle_diff_deg(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180)
    d -= 360;
  if (d < -180)
    d += 360;
  return d;
}

// The cameras of the rendered pictures. The match is right and confident in every row. Much
// of the skyline at 315° and 260° is the far plain beyond the 40 km model, flat stretches that
// fit other directions as well; with both skylines of the photograph matched they are still
// told apart (measured margins 2.1 and 2.4, inlier shares 0.84 and 0.75; 1.2 and 1.3 with one
// skyline). One test per camera, so that they run in parallel.
const Camera rendered_cameras[] = {
    {"Fluchtkogel", 62, -1.5, 0.4, 35}, {"Fluchtkogel", 200, 1.0, -0.8, 50},
    {"Fluchtkogel", 315, 0.0, 0.0, 28}, {"Wildspitze", 130, -3.0, 1.5, 35},
    {"Wildspitze", 260, -2.0, 0.0, 70}, {"Fluchtkogel", 10, 2.5, -0.3, 24},
};

// Renders `cam` with its terrain into `dir` and loads the picture on that terrain, standing on
// it, as -A does.
void rendered_picture(const vt::TempDir &dir, const Camera &cam, Picture *p) {
  const std::string model = dir.file(std::string(cam.viewpoint) + ".tif");
  render(dir, "p", cam, "1200x800", model);
  ASSERT_EQ(p->load_image(dir.file("p.jpg").c_str()), 0);
  std::shared_ptr<const ElevationModel> t = load_terrain(model.c_str());
  ASSERT_TRUE(t);
  p->set_terrain(t);
}

class OrientationOfRendered : public ::testing::TestWithParam<Camera> {};

TEST_P(OrientationOfRendered, FindsTheCamera) {
  const Camera &cam = GetParam();
  vt::TempDir dir;
  Picture p;
  rendered_picture(dir, cam, &p);
  const OrientResult r = orient(&p, true);
  char got[200];
  snprintf(got, sizeof(got), "direction %.3f nick %.3f tilt %.3f margin %.2f inliers %.2f",
           r.direction, r.nick, r.tilt, r.margin, r.inliers);
  SCOPED_TRACE(got);
  EXPECT_EQ(r.ok, cam.confident) << r.reason;
  EXPECT_EQ(r.reason.empty(), r.ok);
  EXPECT_LE(std::fabs(angle_diff_deg(r.direction, cam.direction)), 0.5);
  EXPECT_LE(std::fabs(r.nick - cam.nick), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Cameras, OrientationOfRendered, ::testing::ValuesIn(rendered_cameras),
                         [](const ::testing::TestParamInfo<Camera> &row) {
                           return std::string(row.param.viewpoint) +
                                  std::to_string(static_cast<int>(row.param.direction));
                         });

// Without a focal length from the picture it is searched over the range and refined: the best
// match is right, but not confident (measured margin 1.15): at 200 mm a narrow stretch of
// another direction's skyline fits almost as well.
TEST(Orientation, SearchesTheFocalLengthWhenThePictureHasNone) {
  const Camera &cam = rendered_cameras[0];
  vt::TempDir dir;
  Picture p;
  rendered_picture(dir, cam, &p);
  const OrientResult u = orient(&p, false);
  EXPECT_FALSE(u.ok);
  EXPECT_TRUE(u.focal_searched);
  EXPECT_LE(std::fabs(angle_diff_deg(u.direction, cam.direction)), 0.5);
  EXPECT_LE(std::fabs(u.nick - cam.nick), 0.3);
  EXPECT_LE(std::fabs(u.focal35 / cam.focal35 - 1), 0.05) << u.focal35;
}

} // namespace

namespace {

// Pictures and viewpoints that must give no confident match, each with what it does to a
// rendered picture: the result is not ok, with a reason, and the panorama's camera unchanged.
TEST(Orientation, RefusesWhatCannotBeMatched) {
  vt::TempDir dir;
  const Camera cam{"Fluchtkogel", 62, -1.5, 0.4, 35};
  const std::string model = dir.file("m.tif");
  render(dir, "p", cam, "1200x800", model);
  std::shared_ptr<const ElevationModel> t = load_terrain(model.c_str());
  ASSERT_TRUE(t);
  struct Case {
    const char *what;
    void (*spoil)(Picture *);
  };
  const Case cases[] = {
      // A wall or forest: a texture of blocks of random brightness over the whole picture.
      {"no sky",
       [](Picture *p) {
         std::mt19937 rng(7);
         std::uniform_int_distribution<int> v(30, 160);
         PixelImage &img = p->pixels_to_paint();
         for (int by = 0; by < img.height; by += 8)
           for (int bx = 0; bx < img.width; bx += 8) {
             const int g = v(rng);
             for (int y = by; y < std::min(by + 8, img.height); y++)
               for (int x = bx; x < std::min(bx + 8, img.width); x++)
                 for (int k = 0; k < 3; k++)
                   img.data[(static_cast<size_t>(y) * img.width + x) * 3 + k] =
                       static_cast<unsigned char>(g * (k == 1 ? 1.1 : 0.9));
           }
       }},
      // Fog or night: one colour everywhere.
      {"fog",
       [](Picture *p) {
         PixelImage &img = p->pixels_to_paint();
         std::fill(img.data.begin(), img.data.end(), 128);
       }},
      // A viewpoint 200 km away, outside the model.
      {"outside the terrain",
       [](Picture *p) { p->panorama()->set_view_lat(p->panorama()->get_view_lat() + 1.8); }},
      // A wrong position: 7 km south-west of the true one, inside the model.
      {"wrong position",
       [](Picture *p) {
         p->panorama()->set_view_lat(p->panorama()->get_view_lat() - 0.045);
         p->panorama()->set_view_long(p->panorama()->get_view_long() - 0.065);
         p->panorama()->set_view_height(NAN);
         stand_on_terrain(p->panorama());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Picture p;
    ASSERT_EQ(p.load_image(dir.file("p.jpg").c_str()), 0);
    p.set_terrain(t);
    c.spoil(&p);
    const double dir0 = p.panorama()->get_direction(), nick0 = p.panorama()->get_nick_angle();
    const OrientResult r = orient(&p, true);
    EXPECT_FALSE(r.ok) << "direction " << r.direction << " margin " << r.margin;
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(p.panorama()->get_direction(), dir0);
    EXPECT_EQ(p.panorama()->get_nick_angle(), nick0);
  }
}

} // namespace

namespace {

// -A on the real binary: a rendered picture is oriented and saved with its record, which is
// also printed; a picture without sky beside it stays byte for byte as it was, with a message
// and exit status 1; without a model nothing is read.
TEST(OrientMode, OrientsAndSavesEachPicture) {
  vt::TempDir dir;
  const Camera cam{"Fluchtkogel", 62, -1.5, 0.4, 35};
  const std::string model = dir.file("m.tif");
  render(dir, "good", cam, "1200x800", model);
  const std::string good = dir.file("good.jpg"), bad = dir.file("bad.jpg");
  // A wall: a texture of random blocks, with the rendered picture's position and focal length.
  std::mt19937 rng(11);
  std::vector<unsigned> blocks(150 * 100);
  for (unsigned &b : blocks)
    b = rng() & 0x7f7f7f;
  vt::write_jpeg(bad, 1200, 800, [&](int x, int y) { return blocks[(y / 8) * 150 + x / 8]; });
  std::vector<std::pair<std::string, std::string>> exif;
  for (const auto &kv : vt::exif_of(good))
    if (kv.first.rfind("Exif.GPSInfo.", 0) == 0 || kv.first == "Exif.Photo.FocalLengthIn35mmFilm")
      exif.push_back(kv);
  vt::set_exif(bad, exif);
  const std::string bad_bytes = vt::read_file(bad);

  const vt::RunResult r = vt::run_vardel({"-T", model, "-A", good, bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("orient: " + bad + " not oriented: no sky found in the picture."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(vt::read_file(bad), bad_bytes);
  // Standard output holds the good picture's record line, the record its comment now starts
  // with.
  ImageMetaData md;
  ASSERT_EQ(md.load_image(good.c_str()), 0);
  char record[ImageMetaData::record_size];
  md.write_record(record, sizeof(record));
  EXPECT_EQ(r.out, std::string(record) + "\n");
  EXPECT_EQ(vt::comment_of(good).rfind(record, 0), 0u);
  EXPECT_LE(std::fabs(angle_diff_deg(md.direction(), cam.direction)), 0.5);
  EXPECT_LE(std::fabs(md.nick() - cam.nick), 0.3);

  const std::string again = vt::read_file(good);
  const vt::RunResult none = vt::run_vardel({"-A", good});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "orient: -A needs an elevation model (-T <file>).\n");
  EXPECT_EQ(vt::read_file(good), again);
}

} // namespace
