// Helpers of the terrain tests and benchmark: an independent line of sight by marching along the
// geodesic to the summit, and small GeoTIFF models written through GDAL.

#ifndef VARDEL_TERRAIN_SUPPORT_H
#define VARDEL_TERRAIN_SUPPORT_H

#include "ElevationModel.h"
#include "Geodesy.h"

#include <gdal.h>

#include <functional>
#include <string>
#include <vector>

namespace vt {

/// The reference line of sight: from `eye` (radians, metres above sea level) to the summit
/// `target`, samples every `step` metres along the geodesic (GeographicLib's GeodesicLine on
/// WGS-84), the model's bilinear height at each, placed in the eye's frame with Geodesy; the
/// summit is hidden when a sample closer than its horizontal distance less `clearance` metres
/// is seen higher than its elevation angle plus `tolerance` metres at its distance (the rule of
/// LineOfSight, sampled another way).
bool ray_march_hides(const ElevationModel &model, const geodesy::Position &eye,
                     const geodesy::Position &target, double clearance, double tolerance,
                     double step = 15.0);

/// Writes a north-up WGS-84 GeoTIFF of `cols` × `rows` cells of `cell_deg` degrees, the outer
/// north-west corner at (lon0, lat0) degrees, the heights height(lat, lon) (degrees → metres)
/// at the cell centres as 32-bit floats; `nodata` becomes the band's nodata value unless NaN.
/// Fails the current test when GDAL cannot write it.
void write_geotiff(const std::string &path, int cols, int rows, double lon0, double lat0,
                   double cell_deg, const std::function<double(double, double)> &height,
                   double nodata = NAN, const char *unit = nullptr);

/// Writes a GeoTIFF of `cols` × `rows` cells of GDAL type `type`, one band, with the geotransform
/// `gt` in the coordinate system EPSG:`epsg` (none for 0) and GDAL's creation options `options`
/// ("TILED=YES", "SPARSE_OK=TRUE", ...), its cells left unwritten (they read as 0; with
/// SPARSE_OK the file holds no cells at all). Fails the current test when GDAL cannot write it.
void write_blank_geotiff(const std::string &path, int cols, int rows, const double gt[6], int epsg,
                         const std::vector<std::string> &options = {},
                         GDALDataType type = GDT_Float32);

/// Cuts the GeoTIFF `path` short where the first block holding row `row` begins (GDAL's
/// BLOCK_OFFSET_0_<block row>), as a broken-off copy would leave it: that block and those stored
/// after it (GDAL writes them row by row) are gone.
void cut_geotiff_at_row(const std::string &path, int row);

/// Folder of the real test data (the 3″ SRTM model of the Ötztal and its peaks), or "" when it
/// is not there.
std::string shared_data_dir();

} // namespace vt

#endif
