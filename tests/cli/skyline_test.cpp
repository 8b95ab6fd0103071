// The terrain's skyline (terrain_skyline) over pictures rendered by vardel-render, against the
// sky/ground boundary of the renderer's own coverage mask, with a GeoTIFF model of the terrain
// the renderer drew: the one it writes at test time and the demo's shipped model, and the demo
// picture drawn over that model's own surface.

#include "ElevationModel.h"
#include "LineOfSight.h"
#include "Picture.h"
#include "TerrainView.h"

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

// The boundary in column c, picture coordinates (y down from the centre; the centre of row r is
// r − height/2): the top edge of the picture plus the sky's share of every row down to the
// first row all ground. NaN when the column has no ground at all.
double boundary(const Mask &m, int c) {
  double sky = 0;
  for (int r = 0; r < m.height; r++) {
    if (m.at(c, r) >= 1.0)
      return -0.5 * m.height - 0.5 + sky;
    sky += 1.0 - m.at(c, r);
  }
  return NAN;
}

// The drawn line's y at picture x (the polyline through the points of terrain_skyline, runs
// apart at NaN pairs): the highest of the segments that span x; NaN where none does. *far gets
// the larger distance of the ground at the chosen segment's ends.
double line_at(const std::vector<double> &xy, const std::vector<double> &dist, double x,
               double *far) {
  double best = HUGE_VAL;
  *far = NAN;
  for (size_t i = 0; i + 3 < xy.size(); i += 2) {
    const double x0 = xy[i], y0 = xy[i + 1], x1 = xy[i + 2], y1 = xy[i + 3];
    if (std::isnan(x0) || std::isnan(x1))
      continue;
    const double lo = std::min(x0, x1), hi = std::max(x0, x1);
    if (x < lo || x > hi)
      continue;
    const double y = hi > lo ? y0 + (x - x0) / (x1 - x0) * (y1 - y0) : std::min(y0, y1);
    if (y < best) {
      best = y;
      *far = std::max(dist[i / 2], dist[i / 2 + 1]);
    }
  }
  return std::isfinite(best) ? best : NAN;
}

// The data file's peaks within `km` of (lat0, lon0), as lines of the data file.
std::string peaks_near(double lat0, double lon0, double km) {
  std::istringstream in(vt::read_file(VARDEL_SOURCE_DIR "/data/vardel.dat"));
  std::string line, near;
  while (std::getline(in, line)) {
    double lat, lon;
    size_t f3 = 0;
    for (int k = 0; k < 3 && f3 != std::string::npos; k++)
      f3 = line.find(',', f3 + (k ? 1 : 0));
    if (f3 == std::string::npos || sscanf(line.c_str() + f3 + 1, "%lf,%lf", &lat, &lon) != 2)
      continue;
    const double dn = (lat - lat0) * 111.2, de = (lon - lon0) * 111.2 * std::cos(lat0 * M_PI / 180);
    if (dn * dn + de * de < km * km)
      near += line + "\n";
  }
  return near;
}

struct SkylineCase {
  const char *name;
  double peaks_km;   ///< only the data file's peaks this near the viewpoint (0: all)
  const char *size;  ///< picture size
  const char *k0;    ///< barrel distortion
  const char *model; ///< the shipped model, or null: the renderer writes one
  double radius_km;  ///< the model's extent from the viewpoint, at least
  const char *cell;  ///< of the written model, arc seconds
  double within_1px; ///< share of the columns at least this close
  double median_px, p95_px;
  double rim_share; ///< of the columns at most this share where the line is the rim
  /// The picture drawn over the model's own surface (the model written as the renderer's
  /// ASCII grid, bilinear between the cell centres) instead of the synthesised terrain.
  bool own_surface = false;
};

// Writes the whole of `model` as an ESRI ASCII grid (cell centres, rows from the north, −32768
// for no data) at `path`: the surface vardel-render draws with -g is then the model's own.
void write_ascii_grid(const ElevationModel &model, const std::string &path) {
  ElevationGrid g;
  ASSERT_TRUE(model.read_grid(model.lat_min(), model.lat_max(), model.lon_min(), model.lon_max(),
                              size_t(1) << 30, &g));
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fprintf(f, "ncols %d\nnrows %d\nxllcenter %.12f\nyllcenter %.12f\ncellsize %.12f\n", g.cols,
          g.rows, g.lon0, g.lat0 - (g.rows - 1) * g.dlat, g.dlat);
  fprintf(f, "NODATA_value -32768\n");
  std::string row;
  char v[32];
  for (int r = 0; r < g.rows; r++) {
    row.clear();
    for (int c = 0; c < g.cols; c++) {
      const float z = g.at(c, r);
      snprintf(v, sizeof v, z == z ? "%.2f " : "-32768 ", z);
      row += v;
    }
    row += "\n";
    fputs(row.c_str(), f);
  }
  fclose(f);
}

class Skyline : public ::testing::TestWithParam<SkylineCase> {};

TEST_P(Skyline, LiesOnTheRenderedSkyGroundBoundary) {
  const SkylineCase &k = GetParam();
  vt::TempDir dir;
  std::string data = VARDEL_SOURCE_DIR "/data/vardel.dat";
  if (k.peaks_km > 0) {
    data = dir.file("near.dat");
    vt::write_file(data, peaks_near(46.858227, 10.792200, k.peaks_km));
  }
  const std::string pic = dir.file("p.jpg");
  const std::string model =
      k.model ? std::string(VARDEL_SOURCE_DIR "/") + k.model : dir.file("p.tif");
  std::vector<std::string> args = {"-d",
                                   data,
                                   "-v",
                                   "Fluchtkogel",
                                   "--size",
                                   k.size,
                                   "--focal35",
                                   "35",
                                   "--k0",
                                   k.k0,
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
                                   dir.file("p.truth")};
  if (k.own_surface) {
    std::shared_ptr<const ElevationModel> own = load_terrain(model.c_str());
    ASSERT_TRUE(own);
    write_ascii_grid(*own, dir.file("own.asc"));
    args.insert(args.end(), {"-g", dir.file("own.asc")});
  }
  if (!k.model)
    args.insert(args.end(), {"--terrain-out", model, "--terrain-radius",
                             std::to_string(k.radius_km), "--terrain-cell", k.cell});
  vt::RunResult r = vt::run(VARDEL_RENDER_BINARY, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const Mask m = read_mask(dir.file("p.pgm"));
  Picture p;
  ASSERT_EQ(p.load_image(pic.c_str()), 0);
  std::shared_ptr<const ElevationModel> t = load_terrain(model.c_str());
  ASSERT_TRUE(t);
  p.panorama()->set_terrain(t);
  std::vector<double> dist;
  const std::vector<double> xy = terrain_skyline(p.panorama(), &dist);
  ASSERT_FALSE(xy.empty());
  ASSERT_EQ(dist.size() * 2, xy.size());
  // Every column against the line drawn through it, but for the columns where the line is the
  // model's rim: the ground that forms it lies within a kilometre of the model's edge, and the
  // picture shows the terrain beyond.
  std::vector<double> errs;
  int rim = 0, columns = 0;
  const double rim_m = 1000.0 * k.radius_km - 1000.0;
  for (int c = 0; c < m.width; c++) {
    double far;
    const double top = boundary(m, c), y = line_at(xy, dist, c - 0.5 * m.width, &far);
    if (!std::isfinite(top))
      continue;
    columns++;

    if (far > rim_m)
      rim++;
    else
      errs.push_back(std::isfinite(y) ? std::fabs(y - top) : HUGE_VAL);
  }
  ASSERT_GT(columns, 0.9 * m.width);
  ASSERT_GT(errs.size(), 0u);
  std::sort(errs.begin(), errs.end());
  const double median = errs[errs.size() / 2], p80 = errs[errs.size() * 4 / 5],
               p95 = errs[errs.size() * 95 / 100];
  const double within =
      static_cast<double>(std::upper_bound(errs.begin(), errs.end(), 1.0) - errs.begin()) /
      errs.size();
  const double rim_share = static_cast<double>(rim) / columns;
  RecordProperty("median_px", std::to_string(median));
  RecordProperty("p80_px", std::to_string(p80));
  RecordProperty("p95_px", std::to_string(p95));
  RecordProperty("within_1px", std::to_string(within));
  RecordProperty("rim_share", std::to_string(rim_share));
  printf("%s: median %.3f px, 80 %% %.3f px, 95 %% %.3f px, max %.3f px, within 1 px %.3f, "
         "rim %.3f\n",
         k.name, median, p80, p95, errs.back(), within, rim_share);
  EXPECT_GE(within, k.within_1px);
  EXPECT_LE(median, k.median_px);
  EXPECT_LE(p95, k.p95_px);
  EXPECT_LE(rim_share, k.rim_share);
}

// Measured at 1167 and 1556 px per radian: the near peaks' 1″ model puts 81 % of the columns
// within a pixel (median 0.17 px); of the rest, about half are gaps between the peaks where the
// picture shows the floor's own horizon some 190 km away, beyond the model, and half the sharp
// rendered tops, whose tips fall between the cells. The demo's 3″ model puts 80 % within a
// pixel (median 0.22 px); nearly all the rest (all but 1 % of the columns) lie across the
// tops within 10 km, where a cell misses the tip by up to 45 m and the line runs a few pixels
// low. Drawn from the bins' maxima at their centres instead, 70 % and (over the earlier 40 km
// model) 35 % of the columns were within a pixel. The renderer draws its synthesised terrain
// continuously, finer than any cells it writes; the demo picture rendered over the demo
// model's own bilinear surface (the model as the renderer's grid) puts 98 % of the columns
// within a pixel (median 0.05 px, 95 % 0.64 px, at most 1.4 px): the rest of the misses above
// are the cells' size, not the line.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Skyline,
    ::testing::Values(
        // The peaks within 20 km, a 1″ model to 40 km: the synthesised mountains end 15 km
        // beyond them, so the model holds every mountain the picture shows.
        SkylineCase{"near peaks, 1\" model", 20, "1200x800", "0", nullptr, 40, "1", 0.78, 0.3, 8,
                    0.01},
        // The demo picture (its size and lens) over the shipped demo model, which reaches
        // 150 km in the picture's bearings.
        SkylineCase{"demo", 0, "1600x1067", "-0.012", "data/demo/demo-terrain.tif", 150, nullptr,
                    0.75, 0.35, 6, 0.01},
        // The demo picture drawn over the demo model's own surface: what the line can show
        // with 3″ cells, without the tips the renderer's finer terrain has between them.
        SkylineCase{"demo over the model's surface", 0, "1600x1067", "-0.012",
                    "data/demo/demo-terrain.tif", 150, nullptr, 0.95, 0.15, 1.0, 0.01, true}),
    [](const ::testing::TestParamInfo<SkylineCase> &i) {
      return std::string(i.param.own_surface ? "DemoModelsOwnSurface"
                         : i.param.model     ? "DemoModel"
                                             : "NearPeaks1arcsec");
    });

} // namespace
