// ElevationModel: the bilinear lookup on models written through GDAL (geographic, projected, a
// mosaic), nodata and units, thinned windows, files GDAL cannot use, and the real SRTM model.

#include "Angles.h"
#include "ElevationModel.h"

#include "TerrainSupport.h"
#include "TestSupport.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <string>

namespace {

using angles::deg2rad;

// Heights are stored as 32-bit floats: about 1e-4 m at 2000 m.
const double float_metres = 1e-3;

// A linear field h = 1000 + 2000 (lat − 46) + 1000 (lon − 10) on 0.01° cells from 10° E, 47° N,
// 100 × 100 cells: bilinear interpolation reproduces it exactly between cell centres.
double plane(double lat, double lon) { return 1000 + 2000 * (lat - 46) + 1000 * (lon - 10); }

std::shared_ptr<ElevationModel> open_ok(const std::string &path) {
  std::string err;
  std::shared_ptr<ElevationModel> m = ElevationModel::open(path.c_str(), &err);
  EXPECT_TRUE(m) << path << ": " << err;
  return m;
}

TEST(ElevationModel, BilinearLookupOnAPlane) {
  vt::TempDir dir;
  vt::write_geotiff(dir.file("plane.tif"), 100, 100, 10.0, 47.0, 0.01, plane);
  auto m = open_ok(dir.file("plane.tif"));
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->lon_min(), 10.005, 1e-12);
  EXPECT_NEAR(m->lat_max(), 46.995, 1e-12);
  EXPECT_NEAR(m->lat_min(), 46.005, 1e-12);
  struct Row {
    const char *what;
    double lat, lon, expected; // degrees, metres (NaN: no data)
  } rows[] = {
      // Hand-derived from the plane.
      {"a cell centre", 46.505, 10.505, plane(46.505, 10.505)},
      {"between centres", 46.5012, 10.3377, plane(46.5012, 10.3377)},
      // Between the outermost centre and the outer edge the edge cells continue: the value at
      // the centre 46.995 N.
      {"beyond the last centre", 46.998, 10.5, plane(46.995, 10.5)},
      {"outside to the north", 47.001, 10.5, NAN},
      {"outside to the west", 46.5, 9.999, NAN},
      {"another turn of the earth", 46.505, 10.505 - 360.0, plane(46.505, 10.505)},
      {"NaN", NAN, 10.5, NAN},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const double h = m->height(deg2rad(r.lat), deg2rad(r.lon));
    if (std::isnan(r.expected))
      EXPECT_TRUE(std::isnan(h)) << h;
    else
      EXPECT_NEAR(h, r.expected, float_metres);
  }
}

TEST(ElevationModel, NodataHolesAndHeightsOutOfRange) {
  vt::TempDir dir;
  // A hole of 3 × 3 cells around 46.495 N 10.505 E and one of a single cell at 46.295 N
  // 10.305 E (the band's nodata value); cells east of 10.9° hold 12000 m (a model in feet
  // without a unit would): outside the heights the data file takes, hence no data either.
  vt::write_geotiff(
      dir.file("holes.tif"), 100, 100, 10.0, 47.0, 0.01,
      [](double lat, double lon) {
        if (std::fabs(lat - 46.495) < 0.011 && std::fabs(lon - 10.505) < 0.011)
          return -32768.0;
        if (std::fabs(lat - 46.295) < 1e-6 && std::fabs(lon - 10.305) < 1e-6)
          return -32768.0;
        return lon > 10.9 ? 12000.0 : 2000.0;
      },
      -32768.0);
  auto m = open_ok(dir.file("holes.tif"));
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::isnan(m->height(deg2rad(46.495), deg2rad(10.505)))) << "the hole's middle";
  EXPECT_FALSE(m->covers(deg2rad(46.495), deg2rad(10.505)));
  // Near a hole's edge, and in a hole of one cell, the neighbours with data fill in.
  EXPECT_NEAR(m->height(deg2rad(46.495), deg2rad(10.518)), 2000.0, float_metres);
  EXPECT_NEAR(m->height(deg2rad(46.296), deg2rad(10.304)), 2000.0, float_metres);
  EXPECT_TRUE(std::isnan(m->height(deg2rad(46.5), deg2rad(10.95))));
}

TEST(ElevationModel, FeetAreConverted) {
  vt::TempDir dir;
  vt::write_geotiff(
      dir.file("feet.tif"), 10, 10, 10.0, 47.0, 0.01, [](double, double) { return 10000.0; }, NAN,
      "ft");
  auto m = open_ok(dir.file("feet.tif"));
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->height(deg2rad(46.95), deg2rad(10.05)), 3048.0, float_metres);
}

TEST(ElevationModel, ProjectedModelIsWarpedToLatitudeAndLongitude) {
  vt::TempDir dir;
  // UTM zone 32 N, 100 m cells, h = 1000 + 0.01 (x − 600000) + 0.02 (y − 5200000).
  GDALAllRegister();
  const std::string path = dir.file("utm.tif");
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 200, 200, 1, GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr);
  double gt[6] = {600000, 100, 0, 5220000, 0, -100};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(utm, 32632);
  GDALSetSpatialRef(ds, utm);
  std::vector<float> row(200);
  for (int r = 0; r < 200; r++) {
    for (int c = 0; c < 200; c++)
      row[c] = static_cast<float>(1000 + 0.01 * (c + 0.5) * 100 + 0.02 * (20000 - (r + 0.5) * 100));
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, 200, 1, row.data(), 200, 1,
                           GDT_Float32, 0, 0),
              CE_None);
  }
  GDALClose(ds);
  auto m = open_ok(path);
  ASSERT_TRUE(m);
  // Points given in UTM, turned into latitude and longitude by OGR (an independent transform).
  OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs, 4326);
  OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(utm, wgs);
  for (double x : {603000.0, 610550.0, 617000.0})
    for (double y : {5203000.0, 5211110.0}) {
      double lon = x, lat = y;
      ASSERT_TRUE(OCTTransform(t, 1, &lon, &lat, nullptr));
      // The warp resamples the plane bilinearly on a slightly rotated grid: exact but for the
      // warper's own approximation of the transform (0.125 cells).
      EXPECT_NEAR(m->height(deg2rad(lat), deg2rad(lon)),
                  1000 + 0.01 * (x - 600000) + 0.02 * (y - 5200000), 0.5)
          << x << " " << y;
    }
  OCTDestroyCoordinateTransformation(t);
  OSRDestroySpatialReference(wgs);
  OSRDestroySpatialReference(utm);
}

TEST(ElevationModel, MosaicOfTilesReadsAcrossTheSeam) {
  vt::TempDir dir;
  vt::write_geotiff(dir.file("w.tif"), 50, 100, 10.0, 47.0, 0.01, plane);
  vt::write_geotiff(dir.file("e.tif"), 50, 100, 10.5, 47.0, 0.01, plane);
  const std::string w = dir.file("w.tif"), e = dir.file("e.tif");
  const char *files[] = {w.c_str(), e.c_str()};
  int usage_error = 0;
  GDALDatasetH vrt =
      GDALBuildVRT(dir.file("m.vrt").c_str(), 2, nullptr, files, nullptr, &usage_error);
  ASSERT_NE(vrt, nullptr);
  GDALClose(vrt);
  auto m = open_ok(dir.file("m.vrt"));
  ASSERT_TRUE(m);
  for (double lon : {10.4951, 10.5, 10.5049})
    EXPECT_NEAR(m->height(deg2rad(46.5), deg2rad(lon)), plane(46.5, lon), float_metres) << lon;
}

// An SRTM tile as the .hgt format has it: 1201 × 1201 big-endian 16-bit heights, 3″ apart, the
// nodes on whole degrees, named by its south-west corner (46° N, 10° E); node (row r from the
// north, column c) holds 1000 + r + 2c metres, so the bilinear height at (lat, lon) is
// 1000 + 1200 (47 − lat) + 2400 (lon − 10), exactly. Written plain, zipped through GDAL's
// zip writer, and cut by gdal_translate into two GeoTIFF tiles overlapping by one column that
// gdalbuildvrt joins into a mosaic; each form must give the same heights, across the seam too.
TEST(ElevationModel, SrtmTilePlainZippedAndAsAMosaicOfTiles) {
  vt::TempDir dir;
  const int n = 1201;
  std::string hgt(static_cast<size_t>(n) * n * 2, '\0');
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      const int h = 1000 + r + 2 * c;
      hgt[(static_cast<size_t>(r) * n + c) * 2] = static_cast<char>(h >> 8);
      hgt[(static_cast<size_t>(r) * n + c) * 2 + 1] = static_cast<char>(h & 0xff);
    }
  vt::write_file(dir.file("N46E010.hgt"), hgt);
  const std::string zip = dir.file("N46E010.hgt.zip");
  {
    void *z = CPLCreateZip(zip.c_str(), nullptr);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(CPLCreateFileInZip(z, "N46E010.hgt", nullptr), CE_None);
    ASSERT_EQ(CPLWriteFileInZip(z, hgt.data(), static_cast<int>(hgt.size())), CE_None);
    ASSERT_EQ(CPLCloseFileInZip(z), CE_None);
    ASSERT_EQ(CPLCloseZip(z), CE_None);
  }
  ASSERT_EQ(vt::run(GDAL_TRANSLATE, {"-q", "-of", "GTiff", "-srcwin", "0", "0", "601", "1201",
                                     dir.file("N46E010.hgt"), dir.file("w.tif")})
                .status,
            0);
  ASSERT_EQ(vt::run(GDAL_TRANSLATE, {"-q", "-of", "GTiff", "-srcwin", "600", "0", "601", "1201",
                                     dir.file("N46E010.hgt"), dir.file("e.tif")})
                .status,
            0);
  ASSERT_EQ(
      vt::run(GDALBUILDVRT, {"-q", dir.file("m.vrt"), dir.file("w.tif"), dir.file("e.tif")}).status,
      0);
  auto expected = [](double lat, double lon) {
    return 1000 + 1200 * (47 - lat) + 2400 * (lon - 10);
  };
  for (const std::string &path :
       {dir.file("N46E010.hgt"), zip, "/vsizip/" + zip + "/N46E010.hgt", dir.file("m.vrt")}) {
    SCOPED_TRACE(path);
    auto m = open_ok(path);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->covers(deg2rad(46.5), deg2rad(10.5)));
    EXPECT_FALSE(m->covers(deg2rad(47.5), deg2rad(10.5)));
    // Inside, at the seam of the mosaic (10.5° E, the shared column), and near the corners.
    for (double lat : {46.0004, 46.3721, 46.9996})
      for (double lon : {10.0004, 10.4991, 10.5, 10.5012, 10.9996})
        EXPECT_NEAR(m->height(deg2rad(lat), deg2rad(lon)), expected(lat, lon), 1e-6)
            << lat << " " << lon;
  }
}

// A tile as the Copernicus GLO-30 model has them north of 60°: a cloud-optimised GeoTIFF of
// 32-bit floats whose cells are 1″ of latitude by 2″ of longitude, named as the tiles are. It is
// written with square 1″ cells holding h = 500 + 2000 (65.1 − lat) + 1000 (lon − 10), then given
// twice the width in longitude by gdal_translate, so it holds
// h = 500 + 2000 (65.1 − lat) + 500 (lon − 10): linear, so bilinear lookups reproduce it exactly.
TEST(ElevationModel, CopernicusTileWithCellsWiderThanHigh) {
  vt::TempDir dir;
  const int cols = 200, rows = 300;
  vt::write_geotiff(
      dir.file("square.tif"), cols, rows, 10.0, 65.1, 1.0 / 3600.0,
      [](double lat, double lon) { return 500 + 2000 * (65.1 - lat) + 1000 * (lon - 10); });
  const std::string tile = dir.file("Copernicus_DSM_COG_10_N65_00_E010_00_DEM.tif");
  const std::string east = std::to_string(10.0 + cols * 2.0 / 3600.0);
  const std::string south = std::to_string(65.1 - rows / 3600.0);
  ASSERT_EQ(vt::run(GDAL_TRANSLATE, {"-q", "-of", "COG", "-a_ullr", "10", "65.1", east, south,
                                     dir.file("square.tif"), tile})
                .status,
            0);
  auto m = open_ok(tile);
  ASSERT_TRUE(m);
  for (double lat : {65.0201, 65.0555, 65.0986})
    for (double lon : {10.0007, 10.0573, 10.1105})
      EXPECT_NEAR(m->height(deg2rad(lat), deg2rad(lon)),
                  500 + 2000 * (65.1 - lat) + 500 * (lon - 10), float_metres)
          << lat << " " << lon;
  EXPECT_FALSE(m->covers(deg2rad(65.05), deg2rad(10.12)));
}

TEST(ElevationModel, ReadGridThinsLargeWindowsAndRefusesNoOverlap) {
  vt::TempDir dir;
  vt::write_geotiff(dir.file("plane.tif"), 100, 100, 10.0, 47.0, 0.01, plane);
  auto m = open_ok(dir.file("plane.tif"));
  ASSERT_TRUE(m);
  ElevationGrid g;
  ASSERT_TRUE(m->read_grid(46.0, 47.0, 10.0, 11.0, 1u << 20, &g));
  EXPECT_EQ(g.cols, 100);
  EXPECT_EQ(g.rows, 100);
  EXPECT_NEAR(g.at(7, 9), plane(g.lat0 - 9 * g.dlat, g.lon0 + 7 * g.dlon), float_metres);
  // At most 2500 cells: blocks of 2 × 2 cells, averaged, at the blocks' centres.
  ASSERT_TRUE(m->read_grid(46.0, 47.0, 10.0, 11.0, 2500, &g));
  EXPECT_LE(static_cast<size_t>(g.cols) * g.rows, 2500u);
  EXPECT_NEAR(g.dlon, 0.02, 1e-12);
  EXPECT_NEAR(g.at(7, 9), plane(g.lat0 - 9 * g.dlat, g.lon0 + 7 * g.dlon), 2 * float_metres);
  EXPECT_FALSE(m->read_grid(40.0, 41.0, 10.0, 11.0, 2500, &g));
  EXPECT_EQ(g.cols, 0);
}

TEST(ElevationModel, FilesThatAreNoModelGiveAReason) {
  vt::TempDir dir;
  vt::write_file(dir.file("text.tif"), "no raster\n");
  // A picture without georeferencing, and one with three bands.
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), dir.file("plain.tif").c_str(), 4, 4, 1,
                               GDT_Byte, nullptr);
  GDALClose(ds);
  ds = GDALCreate(GDALGetDriverByName("GTiff"), dir.file("rgb.tif").c_str(), 4, 4, 3, GDT_Byte,
                  nullptr);
  double gt[6] = {10, 0.01, 0, 47, 0, -0.01};
  GDALSetGeoTransform(ds, gt);
  GDALClose(ds);
  struct Row {
    std::string file, reason;
  } rows[] = {
      {dir.file("missing.tif"), "GDAL cannot read it"},
      {dir.file("text.tif"), "GDAL cannot read it"},
      {dir.path(), "GDAL cannot read it"},
      {dir.file("plain.tif"), "it has no georeferencing"},
      {dir.file("rgb.tif"), "it has 3 bands, not one"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file);
    std::string err;
    EXPECT_FALSE(ElevationModel::open(r.file.c_str(), &err));
    EXPECT_EQ(err.substr(0, r.reason.size()), r.reason);
  }
}

TEST(ElevationModel, RealSrtmModel) {
  const std::string dir = vt::shared_data_dir();
  if (dir.empty())
    GTEST_SKIP() << "no real test data in " << VARDEL_SHARED_DATA_DIR;
  auto m = open_ok(dir + "/dem/srtm_oetztal.tif");
  ASSERT_TRUE(m);
  // The extent and the range of the data's description (shared/data/README.md): the outer
  // edges 10.62247751 … 11.10747557 E, 46.65668004 … 47.02667856 N, cells 0.00083333°.
  EXPECT_NEAR(m->lon_min() - 0.5 * m->cell_lon(), 10.62247751, 1e-7);
  EXPECT_NEAR(m->lat_max() + 0.5 * m->cell_lat(), 47.02667856, 1e-7);
  EXPECT_NEAR(m->cell_lat(), 0.00083333, 1e-9);
  // Wildspitze, 3768 m in the peaks, the model's highest cell 3727 m nearby.
  const double h = m->height(deg2rad(46.885243), deg2rad(10.867279));
  EXPECT_GT(h, 3600.0);
  EXPECT_LE(h, 3727.0);
  // The same model as ESRI ASCII grid (GDAL's AAIGrid driver) gives the same heights.
  auto a = open_ok(dir + "/dem/srtm_oetztal.asc");
  ASSERT_TRUE(a);
  for (double lat : {46.7, 46.85, 47.0})
    for (double lon : {10.7, 10.9, 11.05})
      EXPECT_NEAR(a->height(deg2rad(lat), deg2rad(lon)), m->height(deg2rad(lat), deg2rad(lon)),
                  1e-6);
}

} // namespace
