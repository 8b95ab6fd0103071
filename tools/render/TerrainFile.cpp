// The GeoTIFF writer of the renderer's terrain, through GDAL.

#include "TerrainFile.h"

#include "Angles.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int write_terrain_geotiff(const char *path, Terrain *t, double lat, double lon, double radius_km,
                          double cell_arcsec) {
  const double cell = cell_arcsec / 3600.0; // degrees
  // The window: radius_km on the sphere of 6371 km, in whole cells.
  const double span_lat = angles::rad2deg(radius_km / 6371.0);
  const double span_lon = span_lat / std::max(std::cos(angles::deg2rad(lat)), 0.01);
  const int rows = static_cast<int>(std::ceil(2 * span_lat / cell));
  const int cols = static_cast<int>(std::ceil(2 * span_lon / cell));
  const double north = lat + 0.5 * rows * cell, west = lon - 0.5 * cols * cell;

  GDALAllRegister();
  const std::string tmp = std::string(path) + ".part";
  const char *create[] = {"COMPRESS=DEFLATE", "PREDICTOR=2", "TILED=YES", nullptr};
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tmp.c_str(), cols, rows, 1, GDT_Int16,
                               const_cast<char **>(create));
  if (!ds) {
    fprintf(stderr, "vardel-render: cannot write %s\n", path);
    return 1;
  }
  double gt[6] = {west, cell, 0, north, 0, -cell};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(b, -32768);
  GDALSetRasterUnitType(b, "m");
  std::vector<short> row(cols);
  bool ok = true;
  for (int r = 0; r < rows && ok; r++) {
    const double la = angles::deg2rad(north - (r + 0.5) * cell);
    for (int c = 0; c < cols; c++) {
      const double h = t->height(la, angles::deg2rad(west + (c + 0.5) * cell));
      row[c] = std::isfinite(h) && h > -32767 && h < 32767 ? static_cast<short>(std::lround(h))
                                                           : static_cast<short>(-32768);
    }
    ok = GDALRasterIO(b, GF_Write, 0, r, cols, 1, row.data(), cols, 1, GDT_Int16, 0, 0) == CE_None;
  }
  CPLErrorReset();
  GDALClose(ds);
  ok = ok && CPLGetLastErrorType() < CE_Failure;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    remove(tmp.c_str());
    fprintf(stderr, "vardel-render: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
