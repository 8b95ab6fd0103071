// The renderer's terrain as a GeoTIFF elevation model (GeoTiffWriter).

#include "TerrainFile.h"

#include "Angles.h"
#include "GeoTiffWriter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Samples a Terrain at the cell centres of a north-up latitude-longitude grid and writes the
// heights as 16-bit integers, one row at a time from the north. Cells that lie in the grid's
// rectangle but outside both the central square and the sector become no-data. Output goes to a
// temporary name that is renamed to `path` only once the rows and the close have succeeded;
// failure returns 1 with a message on stderr.
int write_terrain_geotiff(const char *path, Terrain *t, double lat, double lon, double radius_km,
                          double cell_arcsec, const TerrainSector &sector) {
  const double cell = cell_arcsec / 3600.0; // degrees
  // The window: radius_km on the sphere of 6371 km, in whole cells, widened to the sector's
  // bounding box: its ends, and the compass points it spans, at far_km.
  const double coslat = std::max(std::cos(angles::deg2rad(lat)), 0.01);
  const double span_lat = angles::rad2deg(radius_km / 6371.0);
  const double span_lon = span_lat / coslat;
  double s_deg = lat - span_lat, n_deg = lat + span_lat;
  double w_deg = lon - span_lon, e_deg = lon + span_lon;
  const bool has_sector = sector.far_km > radius_km;
  const double sec_from = std::fmod(std::fmod(sector.from_deg, 360.0) + 360.0, 360.0);
  // fmod keeps the sign of its dividend, hence the added 360: a sector from 350 to 10 gives -340,
  // then a width of 20 across north.
  const double sec_width =
      std::fmod(std::fmod(sector.to_deg - sector.from_deg, 360.0) + 360.0, 360.0);
  auto in_sector = [&](double bearing_deg) {
    // Adding 720 keeps the dividend positive even for atan2's negative bearings. With the sector
    // 350 to 10, bearing 5 gives 375, then 15, which is inside; 340 gives 350, outside.
    return std::fmod(bearing_deg - sec_from + 720.0, 360.0) <= sec_width;
  };
  if (has_sector) {
    const double far = angles::rad2deg(sector.far_km / 6371.0);
    std::vector<double> bearings = {sec_from, sec_from + sec_width};
    for (double b = 0; b < 360; b += 90)
      if (in_sector(b))
        bearings.push_back(b);
    for (double b : bearings) {
      const double dn = far * std::cos(angles::deg2rad(b)), de = far * std::sin(angles::deg2rad(b));
      s_deg = std::min(s_deg, lat + dn);
      n_deg = std::max(n_deg, lat + dn);
      w_deg = std::min(w_deg, lon + de / coslat);
      e_deg = std::max(e_deg, lon + de / coslat);
    }
  }
  const int rows = static_cast<int>(std::ceil((n_deg - s_deg) / cell));
  const int cols = static_cast<int>(std::ceil((e_deg - w_deg) / cell));
  // Rounding up to whole cells is shared by both sides: 10.4 cells become 11, 0.3 more at each
  // edge.
  const double north = 0.5 * (n_deg + s_deg) + 0.5 * rows * cell,
               west = 0.5 * (w_deg + e_deg) - 0.5 * cols * cell;
  // Whether a cell centre at (la, lo) degrees is written.
  auto wanted = [&](double la, double lo) {
    if (!has_sector)
      return true;
    const double dn = angles::deg2rad(la - lat) * 6371.0,
                 de = angles::deg2rad(lo - lon) * 6371.0 * coslat;
    const double d = std::hypot(dn, de);
    // A square test, not a circle, so the corners of the central window are kept as they are
    // without a sector.
    if (std::max(std::fabs(dn), std::fabs(de)) <= radius_km)
      return true;
    return d <= sector.far_km && in_sector(angles::rad2deg(std::atan2(de, dn)));
  };

  const std::string tmp = std::string(path) + ".part";
  const double gt[6] = {west, cell, 0, north, 0, -cell};
  GeoTiffWriter out(tmp, cols, rows, GDT_Int16, gt, 4326,
                    {"COMPRESS=DEFLATE", "PREDICTOR=2", "TILED=YES"});
  if (!out.ok()) {
    fprintf(stderr, "vardel-render: cannot write %s\n", path);
    return 1;
  }
  out.set_nodata(-32768);
  out.set_unit("m");
  std::vector<short> row(cols);
  bool ok = true;
  for (int r = 0; r < rows && ok; r++) {
    const double la_deg = north - (r + 0.5) * cell, la = angles::deg2rad(la_deg);
    for (int c = 0; c < cols; c++) {
      const double lo_deg = west + (c + 0.5) * cell;
      // Unwanted cells skip the lookup, which may be costly; NAN and the terrain's -HUGE_VAL both
      // fail isfinite below.
      const double h = wanted(la_deg, lo_deg) ? t->height(la, angles::deg2rad(lo_deg)) : NAN;
      // The range is checked before the cast, and the open lower bound keeps a rounded height from
      // equalling the no-data value.
      row[c] = std::isfinite(h) && h > -32767 && h < 32767 ? static_cast<short>(std::lround(h))
                                                           : static_cast<short>(-32768);
    }
    ok = out.write_row(r, row.data());
  }
  // close() comes first in the expression so that it runs even after a failed row.
  ok = out.close() && ok;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    remove(tmp.c_str());
    fprintf(stderr, "vardel-render: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
