// Fuzzes the elevation-model reader: arbitrary bytes as a model file (a GeoTIFF, a VRT, an ASCII
// grid, or none of them) must open or be refused with a reason, without a fault, a hang or
// gigabytes; a model that opens must answer lookups and window reads with heights in the range
// the models keep, or no data, and windows no larger than asked for.

#include "Angles.h"
#include "ElevationModel.h"
#include "Hill.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
bool height_ok(double h) {
  return std::isnan(h) || (h >= Hills::lowest_height && h <= Hills::highest_height);
}

// A window of the model (degrees) read into at most max_cells cells: what it gives must be a
// grid of that size with heights as height() gives them.
void read_window(const ElevationModel &m, double lat_min, double lat_max, double lon_min,
                 double lon_max, size_t max_cells) {
  ElevationGrid g;
  if (!m.read_grid(lat_min, lat_max, lon_min, lon_max, max_cells, &g)) {
    if (g.cols != 0 || !g.z.empty())
      abort();
    return;
  }
  if (g.cols < 1 || g.rows < 1 || static_cast<size_t>(g.cols) * g.rows > max_cells ||
      g.z.size() != static_cast<size_t>(g.cols) * g.rows || !(g.dlon > 0) || !(g.dlat > 0) ||
      !std::isfinite(g.lon0) || !std::isfinite(g.lat0))
    abort();
  for (float z : g.z)
    if (!height_ok(z))
      abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-fuzz-elevation-" +
           std::to_string(getpid()) + ".tif";
  }();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  std::string why;
  std::shared_ptr<ElevationModel> m = ElevationModel::open(path.c_str(), &why);
  if (!m) {
    if (why.empty())
      abort();
    unlink(path.c_str());
    return 0;
  }
  const double s = m->lat_min(), n = m->lat_max(), w = m->lon_min(), e = m->lon_max();
  const double dlat = m->cell_lat(), dlon = m->cell_lon();
  if (!(s <= n && w <= e && dlat > 0 && dlon > 0))
    abort();
  const double lat = 0.5 * (s + n), lon = 0.5 * (w + e);
  // Lookups: the middle, the corners, just outside, another turn of the earth, no number.
  const double points[][2] = {{lat, lon},         {s, w},        {n, e},
                              {n + dlat, w},      {s, e + dlon}, {lat, lon + 360.0},
                              {lat, lon - 720.0}, {NAN, lon},    {lat, HUGE_VAL}};
  for (const auto &p : points)
    if (!height_ok(m->height(angles::deg2rad(p[0]), angles::deg2rad(p[1]))))
      abort();
  // Windows: a few cells around the middle, the whole model thinned, one across 180°.
  read_window(*m, lat - 8 * dlat, lat + 8 * dlat, lon - 8 * dlon, lon + 8 * dlon, 1024);
  read_window(*m, s, n, w, e, 4096);
  read_window(*m, lat - 0.5, lat + 0.5, 179.0, 181.0, 256);
  m->take_read_problem();
  m.reset();
  unlink(path.c_str());
  return 0;
}
