// The GeoTIFF writer through GDAL's GTiff driver.

#include "GeoTiffWriter.h"

#include <cpl_error.h>
#include <ogr_srs_api.h>

// Creates the dataset and holds its handle in ds_, which every other method tests first: after a
// failed creation or a close() the setters do nothing, and write_row() and close() return false.
// Rows go straight to band 1, the only one.
GeoTiffWriter::GeoTiffWriter(const std::string &path, int cols, int rows, GDALDataType type,
                             const double gt[6], int epsg, const std::vector<std::string> &options)
    : cols_(cols), type_(type) {
  GDALAllRegister();
  std::vector<const char *> opts;
  for (const std::string &o : options)
    opts.push_back(o.c_str());
  // GDAL finds the end of the option list by this null; the pointers before it borrow the strings
  // in `options`.
  opts.push_back(nullptr);
  GDALDriverH drv = GDALGetDriverByName("GTiff");
  if (!drv)
    return;
  ds_ = GDALCreate(drv, path.c_str(), cols, rows, 1, type, const_cast<char **>(opts.data()));
  if (!ds_)
    return;
  double t[6] = {gt[0], gt[1], gt[2], gt[3], gt[4], gt[5]};
  GDALSetGeoTransform(ds_, t);
  if (epsg) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    GDALSetSpatialRef(ds_, srs);
    // The dataset keeps its own copy of the coordinate system.
    OSRDestroySpatialReference(srs);
  }
}

GeoTiffWriter::~GeoTiffWriter() {
  if (ds_)
    GDALClose(ds_);
}

void GeoTiffWriter::set_nodata(double value) {
  if (ds_)
    GDALSetRasterNoDataValue(GDALGetRasterBand(ds_, 1), value);
}

void GeoTiffWriter::set_unit(const char *unit) {
  if (ds_)
    GDALSetRasterUnitType(GDALGetRasterBand(ds_, 1), unit);
}

// The zero spacings mean tightly packed values of type_.
bool GeoTiffWriter::write_row(int r, const void *values) {
  return ds_ && GDALRasterIO(GDALGetRasterBand(ds_, 1), GF_Write, 0, r, cols_, 1,
                             const_cast<void *>(values), cols_, 1, type_, 0, 0) == CE_None;
}

bool GeoTiffWriter::close() {
  if (!ds_)
    return false;
  // Only the errors of the close count: the writes reported theirs.
  CPLErrorReset();
  GDALClose(ds_);
  // Keeps the destructor from closing the handle again.
  ds_ = nullptr;
  // Warnings rank below CE_Failure and still count as success.
  return CPLGetLastErrorType() < CE_Failure;
}
