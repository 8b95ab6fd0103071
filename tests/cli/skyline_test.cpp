// The terrain's skyline (terrain_skyline) over a picture rendered by vardel-render, against the
// sky/ground boundary of the renderer's own coverage mask, with the GeoTIFF model the renderer
// writes of the terrain it drew.

#include "LineOfSight.h"
#include "Picture.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Mask {
  int width = 0, height = 0;
  std::string data;
  double at(int c, int r) const { return static_cast<unsigned char>(data[r * width + c]) / 255.0; }
};
Mask read_mask(const std::string &path) {
  Mask m;
  const std::string bytes = vt::read_file(path);
  int maxval = 0, used = 0;
  EXPECT_EQ(sscanf(bytes.c_str(), "P5\n%d %d\n%d\n%n", &m.width, &m.height, &maxval, &used), 3);
  m.data = bytes.substr(used);
  return m;
}

// The boundary in column c, picture coordinates (y down from the centre): the top edge of the
// picture plus the sky's share of every row down to the first row all ground. NaN when the
// column has no ground at all.
double boundary(const Mask &m, int c) {
  double sky = 0;
  for (int r = 0; r < m.height; r++) {
    if (m.at(c, r) >= 1.0)
      return -0.5 * m.height - 0.5 + sky;
    sky += 1.0 - m.at(c, r);
  }
  return NAN;
}

TEST(Skyline, LiesOnTheRenderedSkyGroundBoundary) {
  vt::TempDir dir;
  // The peaks of the data file within 20 km of the Fluchtkogel: the synthesised terrain is the
  // plain floor from 15 km beyond them, far below the skyline, so the model written out to
  // 40 km holds everything the picture shows above the floor.
  const double lat0 = 46.858227, lon0 = 10.792200;
  std::string near;
  {
    std::istringstream in(vt::read_file(VARDEL_SOURCE_DIR "/data/vardel.dat"));
    std::string line;
    while (std::getline(in, line)) {
      double lat, lon;
      size_t f3 = 0;
      for (int k = 0; k < 3 && f3 != std::string::npos; k++)
        f3 = line.find(',', f3 + (k ? 1 : 0));
      if (f3 == std::string::npos || sscanf(line.c_str() + f3 + 1, "%lf,%lf", &lat, &lon) != 2)
        continue;
      const double dn = (lat - lat0) * 111.2,
                   de = (lon - lon0) * 111.2 * std::cos(lat0 * M_PI / 180);
      if (dn * dn + de * de < 20.0 * 20.0)
        near += line + "\n";
    }
  }
  vt::write_file(dir.file("near.dat"), near);
  const std::string pic = dir.file("p.jpg"), model = dir.file("p.tif");
  vt::RunResult r = vt::run(VARDEL_RENDER_BINARY, {"-d",
                                                   dir.file("near.dat"),
                                                   "-v",
                                                   "Fluchtkogel",
                                                   "--size",
                                                   "1200x800",
                                                   "--focal35",
                                                   "35",
                                                   "--direction",
                                                   "62",
                                                   "--nick",
                                                   "-1.5",
                                                   "--tilt",
                                                   "0.4",
                                                   "--record",
                                                   "-o",
                                                   pic,
                                                   "-m",
                                                   dir.file("p.pgm"),
                                                   "-t",
                                                   dir.file("p.truth"),
                                                   "--terrain-out",
                                                   model,
                                                   "--terrain-radius",
                                                   "40",
                                                   "--terrain-cell",
                                                   "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Mask m = read_mask(dir.file("p.pgm"));
  Picture p;
  ASSERT_EQ(p.load_image(pic.c_str()), 0);
  std::shared_ptr<const ElevationModel> t = load_terrain(model.c_str());
  ASSERT_TRUE(t);
  p.pan->set_terrain(t);
  const std::vector<double> xy = terrain_skyline(p.pan);
  ASSERT_FALSE(xy.empty());
  // Each point stands for its bearing bin: it is compared with the highest boundary in the
  // columns the bin covers.
  const Horizon &hz = p.pan->get_line_of_sight().horizon();
  const double half_bin_px = 0.5 * hz.bin_width() * p.pan->get_scale();
  std::vector<double> errs;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    if (std::isnan(xy[i]))
      continue;
    const int c0 = static_cast<int>(std::ceil(xy[i] - half_bin_px + 0.5 * m.width));
    const int c1 = static_cast<int>(std::floor(xy[i] + half_bin_px + 0.5 * m.width));
    if (c0 < 0 || c1 >= m.width)
      continue;
    double top = HUGE_VAL;
    for (int c = c0; c <= c1; c++)
      top = std::min(top, boundary(m, c));
    if (std::isfinite(top))
      errs.push_back(std::fabs(xy[i + 1] - top));
  }
  ASSERT_GT(errs.size(), 300u);
  std::sort(errs.begin(), errs.end());
  const double median = errs[errs.size() / 2], p80 = errs[errs.size() * 4 / 5];
  RecordProperty("median_px", std::to_string(median));
  RecordProperty("p80_px", std::to_string(p80));
  // A model of 1″ cells carries the rendered ridges to about a pixel at this scale (1200 px per
  // radian; measured: median 0.57 px, 80 % within 1.28 px). The rest: sharp tops between cell
  // centres, and the far plain that forms the skyline beyond the model's 40 km in a few gaps.
  EXPECT_LE(median, 1.0);
  EXPECT_LE(p80, 2.0);
}

} // namespace
