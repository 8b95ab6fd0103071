// GeoTiffWriter: a single-band GeoTIFF written row by row through GDAL, for the renderer's
// terrain file and the elevation models of the tests.

#ifndef VARDEL_RENDER_GEOTIFFWRITER_H
#define VARDEL_RENDER_GEOTIFFWRITER_H

#include <gdal.h>

#include <string>
#include <vector>

/// One band of cols × rows cells of one GDAL data type, rows from the north. The file is
/// created by the constructor and complete once close() (or the destructor) has run.
class GeoTiffWriter {
public:
  /// Creates `path` with GDAL's GTiff driver: `cols` × `rows` cells of `type`, GDAL creation
  /// `options` ("COMPRESS=DEFLATE", "TILED=YES", ...), the geotransform `gt` (GDAL's: the
  /// north-west corner at longitude gt[0], latitude gt[3], cells gt[1] × gt[5] in the
  /// coordinate system's units, gt[5] < 0 for north up) and, unless `epsg` is 0, the coordinate
  /// system EPSG:`epsg`. ok() is false when GDAL cannot create the file.
  GeoTiffWriter(const std::string &path, int cols, int rows, GDALDataType type, const double gt[6],
                int epsg, const std::vector<std::string> &options = {});
  /// Closes the file if close() has not.
  ~GeoTiffWriter();
  GeoTiffWriter(const GeoTiffWriter &) = delete;
  GeoTiffWriter &operator=(const GeoTiffWriter &) = delete;

  /// Whether the file was created and is open.
  bool ok() const { return ds_ != nullptr; }
  /// The band's nodata value and unit ("m", "ft").
  void set_nodata(double value);
  void set_unit(const char *unit);
  /// Writes row `r` (0 at the north): `cols` values of the type given to the constructor.
  /// False when GDAL fails.
  bool write_row(int r, const void *values);
  /// Writes what GDAL still holds and closes the file: false when GDAL reported a failure while
  /// closing, or when the file was never open.
  bool close();

private:
  GDALDatasetH ds_ = nullptr;
  int cols_ = 0;
  GDALDataType type_;
};

#endif
