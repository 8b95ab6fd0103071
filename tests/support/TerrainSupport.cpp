// The reference line of sight and the GeoTIFF writer of the terrain tests.

#include "TerrainSupport.h"

#include "Angles.h"
#include "GeoTiffWriter.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vt {

// Compares elevation angles rather than heights: the summit's angle, raised by the tolerance, is
// the limit, and the first sample on the geodesic above it settles the answer as hidden. Reaching
// the end, or the clearance zone around the summit, without such a sample means visible.
bool ray_march_hides(const ElevationModel &model, const geodesy::Position &eye,
                     const geodesy::Position &target, double clearance, double tolerance,
                     double step) {
  const geodesy::Frame f = geodesy::local_frame(eye);
  const geodesy::Vector t = geodesy::ecef(target);
  double te, tn;
  geodesy::east_north(f, t.x, t.y, t.z, &te, &tn);
  const double dist = geodesy::horizontal_distance(te, tn);
  // Dividing by the distance turns metres into a small angle, so 10 m of tolerance at 20 km raises
  // the limit by 0.0005 rad. This needs eye and target to be horizontally apart.
  const double limit =
      geodesy::elevation(geodesy::up(f, t.x, t.y, t.z), dist, f.lift_per_metre) + tolerance / dist;
  const GeographicLib::Geodesic &g = GeographicLib::Geodesic::WGS84();
  const GeographicLib::GeodesicLine line =
      g.InverseLine(angles::rad2deg(eye.phi), angles::rad2deg(eye.lam), angles::rad2deg(target.phi),
                    angles::rad2deg(target.lam));
  // Starting one step out leaves out the ground at the eye itself, where the horizontal distance
  // would be zero.
  for (double d = step; d < line.Distance(); d += step) {
    double lat, lon;
    line.Position(d, lat, lon);
    const double h = model.height(angles::deg2rad(lat), angles::deg2rad(lon));
    // A point without a model height cannot hide anything, and the march goes on behind it.
    if (std::isnan(h))
      continue;
    const geodesy::Vector p = geodesy::ecef({angles::deg2rad(lat), angles::deg2rad(lon), h});
    double e, n;
    geodesy::east_north(f, p.x, p.y, p.z, &e, &n);
    const double s = geodesy::horizontal_distance(e, n);
    // Samples only get farther away, so the rest can be dropped too; otherwise the summit's own
    // slopes could count as hiding it.
    if (s >= dist - clearance)
      break;
    if (geodesy::elevation(geodesy::up(f, p.x, p.y, p.z), s, f.lift_per_metre) > limit)
      return true;
  }
  return false;
}

void write_geotiff(const std::string &path, int cols, int rows, double lon0, double lat0,
                   double cell_deg, const std::function<double(double, double)> &height,
                   double nodata, const char *unit) {
  // The negative row height makes row 0 the northernmost.
  const double gt[6] = {lon0, cell_deg, 0, lat0, 0, -cell_deg};
  GeoTiffWriter out(path, cols, rows, GDT_Float32, gt, 4326);
  ASSERT_TRUE(out.ok()) << path;
  if (!std::isnan(nodata))
    out.set_nodata(nodata);
  if (unit)
    out.set_unit(unit);
  std::vector<float> row(cols);
  for (int r = 0; r < rows; r++) {
    // The half cell moves from corner to centre: with lat0 = 47 and cells of 0.5°, row 0 is
    // sampled at 46.75.
    for (int c = 0; c < cols; c++)
      row[c] = static_cast<float>(height(lat0 - (r + 0.5) * cell_deg, lon0 + (c + 0.5) * cell_deg));
    ASSERT_TRUE(out.write_row(r, row.data()));
  }
  out.close();
}

void write_blank_geotiff(const std::string &path, int cols, int rows, const double gt[6], int epsg,
                         const std::vector<std::string> &options, GDALDataType type) {
  GeoTiffWriter out(path, cols, rows, type, gt, epsg, options);
  ASSERT_TRUE(out.ok()) << path << ": " << CPLGetLastErrorMsg();
  out.close();
}

void cut_geotiff_at_row(const std::string &path, int row) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr) << path;
  int bx = 0, by = 0;
  GDALGetBlockSize(GDALGetRasterBand(ds, 1), &bx, &by);
  // Blocks span whole rows, so with blocks 256 rows high, row 300 lies in block row 1.
  const std::string key = "BLOCK_OFFSET_0_" + std::to_string(row / std::max(by, 1));
  const char *at = GDALGetMetadataItem(GDALGetRasterBand(ds, 1), key.c_str(), "TIFF");
  // The text belongs to GDAL, so it is converted before the dataset closes; a missing entry
  // becomes 0, which the check below rejects before anything is cut.
  const long long offset = at ? atoll(at) : 0;
  GDALClose(ds);
  ASSERT_GT(offset, 0) << path << " has no block at row " << row;
  ASSERT_EQ(truncate(path.c_str(), offset), 0) << path;
}

std::string shared_data_dir() {
  const std::string dir = VARDEL_SHARED_DATA_DIR;
  struct stat st;
  // One known file stands for the whole folder.
  return stat((dir + "/dem/srtm_oetztal.tif").c_str(), &st) == 0 ? dir : std::string();
}

} // namespace vt
