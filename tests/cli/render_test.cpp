// The real vardel-render binary: a rendered summit lies where the true camera projects it,
// renders are reproducible, the picture's metadata gives the program the true camera back, the
// truth lists what is seen and only that, and bad arguments are refused.

#include "Angles.h"
#include "ImageMetaData.h"
#include "Panorama.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "TruthFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using angles::deg2rad;
using angles::pi;

// The test scene: a camera in a valley at 47° N 11° E, 2300 m, and a ring of 36 mountains
// around it at every 10° of bearing, 7, 9 or 11 km away, 2800 to 3200 m high: every summit
// rises above the horizon against the sky, at its own bearing, and no flank of a near
// mountain reaches in front of its neighbours' summits. One more peak stands behind the 40°
// mountain, far lower, so that this mountain hides it.
const double view_lat = 47.0, view_lon = 11.0, view_height = 2300.0;

std::string ring_data() {
  std::string out;
  char line[160];
  auto add = [&](const std::string &name, double bearing, double dist, double height) {
    double lat = view_lat + dist * cos(deg2rad(bearing)) / 111195.0;
    double lon = view_lon + dist * sin(deg2rad(bearing)) / (111195.0 * cos(deg2rad(view_lat)));
    snprintf(line, sizeof line, ",%s,,%.6f,%.6f,%.0f\n", name.c_str(), lat, lon, height);
    out += line;
  };
  for (int k = 0; k < 36; k++)
    add("Ring " + std::to_string(10 * k), 10.0 * k, 7000.0 + 2000.0 * (k % 3),
        2800.0 + 80.0 * (k % 6));
  add("Hidden Behind", 40.0, 20000.0, 2600.0);
  return out;
}

// Runs vardel-render with the scene's data file and viewpoint and the further arguments.
vt::RunResult render(const vt::TempDir &dir, const std::vector<std::string> &more) {
  if (!std::ifstream(dir.file("ring.dat")).good())
    vt::write_file(dir.file("ring.dat"), ring_data());
  std::vector<std::string> args = {
      "-d",    dir.file("ring.dat"),     "--lat",    std::to_string(view_lat),
      "--lon", std::to_string(view_lon), "--height", std::to_string(view_height)};
  args.insert(args.end(), more.begin(), more.end());
  return vt::run(VARDEL_RENDER_BINARY, args);
}

// The arguments writing the picture <name>.jpg, its mask <name>.pgm and truth <name>.truth
// into `dir`.
std::vector<std::string> outputs(const vt::TempDir &dir, const std::string &name) {
  return {"-o", dir.file(name + ".jpg"),  "-m", dir.file(name + ".pgm"),
          "-t", dir.file(name + ".truth")};
}

// An 8-bit PGM (P5) as written by --mask.
struct Mask {
  int width = 0, height = 0;
  std::string data;
  int at(int i, int j) const { return static_cast<unsigned char>(data[j * width + i]); }
};
Mask read_mask(const std::string &path) {
  Mask m;
  std::string bytes = vt::read_file(path);
  int maxval = 0, used = 0;
  EXPECT_EQ(sscanf(bytes.c_str(), "P5\n%d %d\n%d\n%n", &m.width, &m.height, &maxval, &used), 3);
  EXPECT_EQ(maxval, 255);
  m.data = bytes.substr(used);
  EXPECT_EQ(m.data.size(), static_cast<size_t>(m.width) * m.height);
  return m;
}

// Least-squares line y = a + b·x through the points.
void fit_line(const std::vector<double> &x, const std::vector<double> &y, double *a, double *b) {
  double n = x.size(), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); i++) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  *b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  *a = (sy - *b * sx) / n;
}

// The rendered summit near the picture position (x, y): in each column around it, the row
// where the ground's coverage crosses one half (interpolated between rows), giving the
// skyline; the apex is where the lines fitted to the skyline on its left and on its right
// meet. `half` columns on each side, leaving out the column of the highest point, whose
// value the bilinear sampling rounds. False when there is no sky above the summit there.
bool rendered_apex(const Mask &m, double x, double y, int half, double *ax, double *ay) {
  int ic = static_cast<int>(std::lround(x + 0.5 * m.width));
  int top = static_cast<int>(std::lround(y + 0.5 * m.height)) - 12;
  int span = half + 3;
  if (ic - span < 0 || ic + span >= m.width || top < 0 || top + 40 >= m.height)
    return false;
  std::vector<double> sky_y(2 * span + 1);
  for (int c = -span; c <= span; c++) {
    int i = ic + c, j = top;
    if (m.at(i, j) >= 128)
      return false;
    while (j + 1 < m.height && m.at(i, j) < 128)
      j++;
    double lo = m.at(i, j - 1), hi = m.at(i, j);
    sky_y[c + span] = (j - 1) + (127.5 - lo) / (hi - lo) - 0.5 * m.height;
  }
  int best = 0;
  for (int c = 1; c < 2 * span + 1; c++)
    if (sky_y[c] < sky_y[best])
      best = c;
  if (best - half < 1 || best + half > 2 * span - 1)
    return false;
  std::vector<double> lx, ly, rx, ry;
  for (int c = 1; c <= half; c++) {
    lx.push_back(ic - span + best - c - 0.5 * m.width);
    ly.push_back(sky_y[best - c]);
    rx.push_back(ic - span + best + c - 0.5 * m.width);
    ry.push_back(sky_y[best + c]);
  }
  double a1, b1, a2, b2;
  fit_line(lx, ly, &a1, &b1);
  fit_line(rx, ry, &a2, &b2);
  if (fabs(b1 - b2) < 0.1)
    return false;
  *ax = (a2 - a1) / (b1 - b2);
  *ay = a1 + b1 * *ax;
  return true;
}

struct CameraCase {
  const char *what;
  std::vector<std::string> args;
  int min_peaks; // summits that must be measured
};

const CameraCase cameras[] = {
    {"rectilinear, level",
     {"--size", "640x420", "--direction", "40", "--nick", "3", "--focal35", "50"},
     3},
    {"rectilinear, roll and pitch across north",
     {"--size", "900x600", "--direction", "355", "--nick", "5", "--tilt", "4", "--focal35", "35"},
     3},
    {"rectilinear, barrel distortion with shift",
     {"--size", "1000x700", "--direction", "120", "--nick", "4", "--tilt", "-3", "--focal35", "28",
      "--k0", "-0.05", "--k1", "0.01", "--x0", "0.02"},
     4},
    {"rectilinear, pincushion distortion",
     {"--size", "480x320", "--direction", "200", "--nick", "2", "--focal35", "70", "--k0", "0.08"},
     2},
    {"cylindrical, 120 degrees",
     {"-p", "cylindrical", "--size", "1400x360", "--direction", "270", "--nick", "4", "--tilt", "2",
      "--scale", "668.45"},
     8},
    {"cylindrical, full turn",
     {"-p", "cylindrical", "--size", "2400x260", "--direction", "0", "--nick", "4", "--scale",
      "381.97"},
     20},
};

TEST(Render, SummitLiesWhereTheTrueCameraProjectsIt) {
  // Within 60 m of an apex the mountain is an exact cone, so its skyline there consists of two
  // straight lines: fitted over up to five columns (as many as lie within 60 m), they meet at
  // the rendered summit. Tolerance 0.5 px for each summit: the skyline is placed to about a
  // tenth of a panorama cell (the row it crosses is covered in proportion), the cells are no
  // larger than a pixel, and two-column fits on small pictures scatter by up to 0.3 px. The
  // mean signed difference over all summits must stay below 0.1 px on each axis, which a
  // convention error of half a pixel cannot. The truth is the program's projection.
  const double apex_px = 0.5, mean_px = 0.1;
  double sum_dx = 0, sum_dy = 0;
  int total = 0;
  vt::TempDir dir;
  for (const CameraCase &c : cameras) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args, out = outputs(dir, "p");
    args.insert(args.end(), out.begin(), out.end());
    vt::RunResult r = render(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    Truth t;
    ASSERT_EQ(read_truth(dir.file("p.truth").c_str(), &t), 0);
    Mask m = read_mask(dir.file("p.pgm"));
    ASSERT_EQ(m.width, t.width);
    int measured = 0;
    for (const TruthPeak &p : t.peaks) {
      if (!p.skyline)
        continue;
      int half = std::min(5, static_cast<int>(60.0 * t.scale / p.distance));
      double ax = 0, ay = 0;
      if (half < 2 || !rendered_apex(m, p.x, p.y, half, &ax, &ay))
        continue;
      SCOPED_TRACE(p.name);
      EXPECT_NEAR(ax, p.x, apex_px);
      EXPECT_NEAR(ay, p.y, apex_px);
      sum_dx += ax - p.x;
      sum_dy += ay - p.y;
      measured++;
    }
    EXPECT_GE(measured, c.min_peaks);
    total += measured;
  }
  ASSERT_GT(total, 0);
  EXPECT_LT(fabs(sum_dx / total), mean_px);
  EXPECT_LT(fabs(sum_dy / total), mean_px);
}

TEST(Render, SameArgumentsGiveTheSameBytes) {
  vt::TempDir dir;
  std::vector<std::string> args = {"--size",    "400x300", "--direction", "120",   "--nick", "4",
                                   "--focal35", "28",      "--k0",        "-0.05", "-r"};
  for (const char *n : {"a", "b"}) {
    std::vector<std::string> a = args, out = outputs(dir, n);
    a.insert(a.end(), out.begin(), out.end());
    vt::RunResult r = render(dir, a);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(vt::read_file(dir.file("a.jpg")), vt::read_file(dir.file("b.jpg")));
  EXPECT_EQ(vt::read_file(dir.file("a.pgm")), vt::read_file(dir.file("b.pgm")));
  // The truth files differ only in the picture's name.
  std::string ta = vt::read_file(dir.file("a.truth")), tb = vt::read_file(dir.file("b.truth"));
  ASSERT_NE(ta.find("picture\ta.jpg\n"), std::string::npos);
  ta.replace(ta.find("picture\ta.jpg\n"), 14, "picture\tb.jpg\n");
  EXPECT_EQ(ta, tb);

  // Peaks far beyond the sight lines' 200 km, before and after the scene's in the data file,
  // change nothing.
  vt::write_file(dir.file("far.dat"),
                 ",Far North,,52.0,11.0,3000\n" + ring_data() + ",Far East,,47.0,20.0,4000\n");
  std::vector<std::string> a = args, out = outputs(dir, "c");
  a.insert(a.end(), out.begin(), out.end());
  a.insert(a.end(), {"-d", dir.file("far.dat")});
  vt::RunResult r = render(dir, a);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vt::read_file(dir.file("a.jpg")), vt::read_file(dir.file("c.jpg")));
}

// Sets a panorama up from a picture's metadata as the image view does: viewpoint, projection,
// angles, scale from the focal length for 35 mm film and the picture's width, distortion.
void panorama_from(const ImageMetaData &md, int width, const std::string &data, Panorama *p) {
  ASSERT_EQ(p->load_data(data.c_str()), 0);
  p->set_view_lat(md.latitude());
  p->set_view_long(md.longitude());
  p->set_view_height(md.height());
  p->set_projection(static_cast<Camera::Projection_t>(md.projection_type()));
  p->set_direction(md.direction());
  p->set_nick_angle(md.nick());
  p->set_tilt_angle(md.tilt());
  p->set_scale(width * md.focal_length_35mm() / 35.0);
  double k0, k1, x0;
  md.distortion_params(&k0, &k1, &x0);
  p->set_distortion_params(k0, k1, x0);
  p->set_height_dist_ratio(0.0);
}

TEST(Render, RecordGivesTheProgramTheTrueCamera) {
  // A calibrated picture: the program reads the record and computes, for every peak of the
  // truth, the truth's position. Tolerance 1e-6 px: the same formulas from the same values
  // (the renderer rounds the camera to the record's six decimals before using it).
  const double pixel_tol = 1e-6;
  vt::TempDir dir;
  vt::RunResult r =
      render(dir, {"--size", "900x600", "--direction", "355.25", "--nick", "4.5", "--tilt", "-1.75",
                   "--focal35", "31.4159265", "--k0", "-0.031", "--k1", "0.0042", "--x0", "0.0125",
                   "-r", "-o", dir.file("cal.jpg")});
  ASSERT_EQ(r.status, 0) << r.err;
  Truth t;
  ASSERT_EQ(read_truth(dir.file("cal.truth").c_str(), &t), 0);
  EXPECT_EQ(t.picture, "cal.jpg");
  EXPECT_EQ(t.focal_length_35mm, 31.415927); // rounded to the record's six decimals
  ImageMetaData md;
  md.load_image(dir.file("cal.jpg").c_str());
  EXPECT_EQ(md.latitude(), t.latitude);
  EXPECT_EQ(md.longitude(), t.longitude);
  EXPECT_EQ(md.height(), t.view_height);
  EXPECT_EQ(md.direction(), t.direction);
  EXPECT_EQ(md.nick(), t.nick);
  EXPECT_EQ(md.tilt(), t.tilt);
  EXPECT_EQ(md.focal_length_35mm(), t.focal_length_35mm);
  EXPECT_EQ(md.projection_type(), 0);
  double k0, k1, x0;
  md.distortion_params(&k0, &k1, &x0);
  EXPECT_EQ(k0, t.k0);
  EXPECT_EQ(k1, t.k1);
  EXPECT_EQ(x0, t.x0);

  Panorama pano;
  panorama_from(md, t.width, dir.file("ring.dat"), &pano);
  EXPECT_NEAR(pano.get_scale(), t.scale, 1e-9);
  ASSERT_GE(t.peaks.size(), 5u);
  Hills *visible = pano.get_visible_hills();
  for (const TruthPeak &p : t.peaks) {
    SCOPED_TRACE(p.name);
    const Hill *found = nullptr;
    for (int i = 0; i < visible->get_num(); i++)
      if (p.name == visible->get(i)->name)
        found = visible->get(i);
    ASSERT_NE(found, nullptr);
    EXPECT_NEAR(found->x, p.x, pixel_tol);
    EXPECT_NEAR(found->y, p.y, pixel_tol);
  }
}

TEST(Render, UncalibratedPictureCarriesTheCameraInExif) {
  // Without -r the picture has no record; EXIF gives make, model, the focal lengths and the
  // position, as the program reads them. The position goes in as degrees, minutes and
  // seconds to a microsecond of arc: tolerance 1e-9° (the reader takes each component as a
  // float: 3e-7 s of arc at most, 1e-10°). The focal length for 35 mm film is whole
  // millimetres, as in every camera's EXIF; the plain focal length is that over the crop.
  vt::TempDir dir;
  vt::RunResult r =
      render(dir, {"--size", "300x200", "--direction", "90", "--focal35", "52.4", "--crop", "2",
                   "--make", "ACME", "--model", "Cam 2", "-o", dir.file("raw.jpg")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vt::comment_of(dir.file("raw.jpg")), "");
  ImageMetaData md;
  md.load_image(dir.file("raw.jpg").c_str());
  EXPECT_STREQ(md.manufacturer(), "ACME");
  EXPECT_STREQ(md.model(), "Cam 2");
  EXPECT_NEAR(md.latitude(), view_lat, 1e-9);
  EXPECT_NEAR(md.longitude(), view_lon, 1e-9);
  EXPECT_NEAR(md.height(), view_height, 1e-9);
  EXPECT_EQ(md.focal_length_35mm(), 52.0);
  EXPECT_NEAR(md.focal_length(), 26.2, 1e-5); // 52.4 / 2, a rational in 1/100 mm
  EXPECT_TRUE(std::isnan(md.direction()));
  EXPECT_EQ(vt::exif_of(dir.file("raw.jpg"))["Exif.GPSInfo.GPSLatitudeRef"], "N");

  // --no-exif: neither EXIF nor record.
  r = render(dir,
             {"--size", "300x200", "--direction", "90", "--no-exif", "-o", dir.file("bare.jpg")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(vt::exif_of(dir.file("bare.jpg")).empty());
}

TEST(Render, TruthListsThePeaksInViewAndNotTheHiddenOne) {
  // Looking toward 40° with a 50 mm lens (±19° across 640 px): the ring's mountains at 30°,
  // 40° and 50° are in the picture; "Hidden Behind" stands 20 km out behind the 40°
  // mountain, 520 m lower than it and twice as far, so that mountain hides it although it
  // lies inside the picture. Nothing outside the picture is listed.
  vt::TempDir dir;
  vt::RunResult r = render(
      dir, {"--size", "640x420", "--direction", "40", "--nick", "3", "-o", dir.file("v.jpg")});
  ASSERT_EQ(r.status, 0) << r.err;
  Truth t;
  ASSERT_EQ(read_truth(dir.file("v.truth").c_str(), &t), 0);
  std::vector<std::string> names;
  for (const TruthPeak &p : t.peaks) {
    names.push_back(p.name);
    EXPECT_GE(p.x + 0.5 * t.width, 0.0);
    EXPECT_LE(p.x + 0.5 * t.width, t.width - 1.0);
    EXPECT_GE(p.y + 0.5 * t.height, 0.0);
    EXPECT_LE(p.y + 0.5 * t.height, t.height - 1.0);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ring 30", "Ring 40", "Ring 50"}));
  // And the hidden peak is inside the picture: the program places it there.
  Panorama pano;
  ImageMetaData md;
  md.latitude(t.latitude);
  md.longitude(t.longitude);
  md.height(t.view_height);
  md.direction(t.direction);
  md.nick(t.nick);
  md.tilt(t.tilt);
  md.focal_length_35mm(t.focal_length_35mm);
  md.distortion_params(0, 0, 0);
  panorama_from(md, t.width, dir.file("ring.dat"), &pano);
  Hills *visible = pano.get_visible_hills();
  bool inside = false;
  for (int i = 0; i < visible->get_num(); i++)
    if (std::string(visible->get(i)->name) == "Hidden Behind")
      inside =
          fabs(visible->get(i)->x) < 0.5 * t.width && fabs(visible->get(i)->y) < 0.5 * t.height;
  EXPECT_TRUE(inside);
}

TEST(Render, RefusesBadArguments) {
  vt::TempDir dir;
  vt::write_file(dir.file("twins.dat"), ",Twin,,47.0,11.0,3000\n,Twin,,47.1,11.0,3100\n");
  struct Row {
    const char *what;
    std::vector<std::string> args;
    const char *message;
  } rows[] = {
      {"no direction",
       {"-d", dir.file("twins.dat"), "--lat", "47", "--lon", "11", "-o", dir.file("x.jpg")},
       "No direction given\n"},
      {"ambiguous name",
       {"-d", dir.file("twins.dat"), "-v", "Twin", "--direction", "0", "-o", dir.file("x.jpg")},
       "2 peaks are named Twin: give the viewpoint by position\n"},
      {"unknown name",
       {"-d", dir.file("twins.dat"), "-v", "Nix", "--direction", "0", "-o", dir.file("x.jpg")},
       "0 peaks named Nix in the data file\n"},
      {"missing data file",
       {"-d", dir.file("none.dat"), "-v", "Twin", "--direction", "0", "-o", dir.file("x.jpg")},
       nullptr},
      {"bad number",
       {"-d", dir.file("twins.dat"), "-v", "Twin", "--direction", "east", "-o", dir.file("x.jpg")},
       "vardel-render: bad value for direction: east\n"},
      {"bad size",
       {"-d", dir.file("twins.dat"), "-v", "Twin", "--size", "0x10", "-o", dir.file("x.jpg")},
       "vardel-render: bad value for size: 0x10\n"},
      {"no output", {"-d", dir.file("twins.dat"), "-v", "Twin", "--direction", "0"}, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::RunResult r = vt::run(VARDEL_RENDER_BINARY, row.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (row.message)
      EXPECT_EQ(r.err, row.message);
    else
      EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(std::ifstream(dir.file("x.jpg")).good());
  // --help prints the usage on standard output.
  vt::RunResult h = vt::run(VARDEL_RENDER_BINARY, {"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.rfind("usage: vardel-render", 0), 0u);
}

} // namespace
