// ElevationModel: the bilinear lookup on models written through GDAL (geographic, projected, a
// mosaic), nodata and units, thinned windows, files GDAL cannot use, hostile models (what a VRT
// may name, FIFOs, absurd georeferencing, huge declared rasters, other coordinate systems),
// windows across the antimeridian, partly unreadable files, and the real SRTM model.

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
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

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
      {"a million turns west", 46.505, 10.505 - 360e6, plane(46.505, 10.505)},
      {"NaN", NAN, 10.5, NAN},
      {"an infinite longitude", 46.5, HUGE_VAL, NAN},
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
  // A window one column wide: its blocks are as narrow as it, and still no more cells.
  ASSERT_TRUE(m->read_grid(46.0, 47.0, 10.5, 10.5099, 10, &g));
  EXPECT_EQ(g.cols, 1);
  EXPECT_LE(g.rows, 10);
  EXPECT_NEAR(g.dlon, 0.01, 1e-12);
  EXPECT_NEAR(g.at(0, 3), plane(g.lat0 - 3 * g.dlat, g.lon0), 2 * float_metres);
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

// A VRT of 10 × 10 cells of 0.01° from 10° E, 47° N in WGS-84 whose band has the attributes
// `band` and the content `inside`.
std::string vrt_text(const std::string &band, const std::string &inside) {
  return "<VRTDataset rasterXSize=\"10\" rasterYSize=\"10\">\n"
         "  <SRS>EPSG:4326</SRS>\n"
         "  <GeoTransform>10, 0.01, 0, 47, 0, -0.01</GeoTransform>\n"
         "  <VRTRasterBand dataType=\"Float32\" band=\"1\"" +
         band + ">\n" + inside + "  </VRTRasterBand>\n</VRTDataset>\n";
}
// A source of a VRT band: band 1 of `file`, relative to the VRT when `relative`.
std::string vrt_source(const std::string &file, bool relative = false) {
  return std::string("    <SimpleSource><SourceFilename relativeToVRT=\"") +
         (relative ? "1" : "0") + "\">" + file +
         "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>\n";
}

void expect_refused(const std::string &path, const std::string &reason) {
  SCOPED_TRACE(path);
  std::string err;
  EXPECT_FALSE(ElevationModel::open(path.c_str(), &err));
  EXPECT_EQ(err.substr(0, reason.size()), reason) << err;
}

// What a model may contain: the model and every file it names are regular files opened by the
// drivers of the formats of a model; raw bands, memory addresses, network addresses, standard
// input, code, FIFOs and devices are refused before GDAL reads from them (a FIFO would block
// the open, a memory address crash the read, a network address wait for an answer).
TEST(ElevationModel, HostileModelsAreRefusedWithAReason) {
  vt::TempDir dir;
  vt::write_geotiff(dir.file("plane.tif"), 10, 10, 10.0, 47.0, 0.01, plane);
  vt::write_file(dir.file("secret.txt"), std::string(400, 'S'));
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  // A raw band reads any file's bytes as heights (they would decode to the file's text).
  vt::write_file(dir.file("raw.vrt"),
                 vrt_text(" subClass=\"VRTRawRasterBand\"",
                          "    <SourceFilename relativeToVRT=\"1\">secret.txt</SourceFilename>\n"
                          "    <ImageOffset>0</ImageOffset><PixelOffset>4</PixelOffset>\n"
                          "    <LineOffset>40</LineOffset>\n"));
  vt::write_file(dir.file("nested.vrt"), vrt_text("", vrt_source("raw.vrt", true)));
  vt::write_file(dir.file("mem.vrt"),
                 vrt_text("", vrt_source("MEM:::DATAPOINTER=0x41414141,PIXELS=10,LINES=10,"
                                         "DATATYPE=Float32")));
  vt::write_file(dir.file("curl.vrt"),
                 vrt_text("", vrt_source("/vsicurl/http://127.0.0.1:9/x.tif")));
  vt::write_file(dir.file("stdin.vrt"), vrt_text("", vrt_source("/vsistdin/")));
  vt::write_file(dir.file("fifo.vrt"), vrt_text("", vrt_source("pipe", true)));
  vt::write_file(dir.file("python.vrt"),
                 vrt_text(" subClass=\"VRTDerivedRasterBand\"",
                          "    <PixelFunctionType>f</PixelFunctionType>\n"
                          "    <PixelFunctionLanguage>Python</PixelFunctionLanguage>\n"
                          "    <PixelFunctionCode><![CDATA[\ndef f(in_ar, out_ar, *args, "
                          "**kwargs):\n    out_ar[:] = 1000\n]]></PixelFunctionCode>\n" +
                              vrt_source("plane.tif", true)));
  vt::write_file(dir.file("warped.vrt"),
                 "<VRTDataset rasterXSize=\"10\" rasterYSize=\"10\" subClass=\"VRTWarpedDataset\">"
                 "<GDALWarpOptions><SourceDataset relativeToVRT=\"1\">plane.tif</SourceDataset>"
                 "</GDALWarpOptions></VRTDataset>\n");
  // A source in a format that reads raw bytes too: an ESRI .hdr beside a file makes it a grid.
  vt::write_file(dir.file("grid.bil"), std::string(200, '\0'));
  vt::write_file(dir.file("grid.hdr"),
                 "BYTEORDER I\nLAYOUT BIL\nNROWS 10\nNCOLS 10\nNBANDS 1\nNBITS 16\n"
                 "ULXMAP 10.005\nULYMAP 46.995\nXDIM 0.01\nYDIM 0.01\n");
  vt::write_file(dir.file("bil.vrt"), vrt_text("", vrt_source("grid.bil", true)));
  // A GDAL sidecar of an otherwise good model that is a FIFO.
  vt::write_geotiff(dir.file("side.tif"), 10, 10, 10.0, 47.0, 0.01, plane);
  ASSERT_EQ(mkfifo(dir.file("side.tif.aux.xml").c_str(), 0600), 0);
  // A geocentric coordinate system (IGS97): a warp of it to latitude and longitude can
  // overflow PROJ's stack.
  const double gt[6] = {10, 0.01, 0.001, 47, 0, -0.01};
  vt::write_blank_geotiff(dir.file("geocentric.tif"), 4, 4, gt, 9001);
  // 65536² cells in one tile: a file of a few hundred bytes whose first read takes 8 GiB.
  const double big[6] = {10, 1e-5, 0, 47, 0, -1e-5};
  vt::write_blank_geotiff(dir.file("tiles.tif"), 65536, 65536, big, 4326,
                          {"TILED=YES", "BLOCKXSIZE=65536", "BLOCKYSIZE=65536", "SPARSE_OK=TRUE"},
                          GDT_Int16);
  vt::write_file(dir.file("tiles.vrt"), vrt_text("", vrt_source("tiles.tif", true)));
  // An ASCII grid of 40 rows with one: GDAL looks for each missing row by reading the rows
  // before it again, so that reading the rest takes 2^40 steps.
  vt::write_file(dir.file("short.asc"), "ncols 4\nnrows 40\nxllcorner 10\nyllcorner 46\n"
                                        "cellsize 0.01\n1000 1001 1002 1003\n");
  vt::write_file(dir.file("short.vrt"), vrt_text("", vrt_source("short.asc", true)));

  const std::string raw = "it reads raw bytes from another file",
                    net = "it names a network address", in = "it reads standard input",
                    blocks = "its blocks are too large";
  struct Row {
    std::string model, reason;
  } rows[] = {
      {dir.file("raw.vrt"), raw},
      {dir.file("nested.vrt"), raw},
      {dir.file("mem.vrt"), "it names a memory address"},
      {"MEM:::DATAPOINTER=0x41414141,PIXELS=10,LINES=10", "it names a memory address"},
      {dir.file("curl.vrt"), net},
      {"/vsicurl/http://127.0.0.1:9/x.tif", net},
      {"https://127.0.0.1:9/x.tif", net},
      {"/vsis3/bucket/x.tif", net},
      {dir.file("stdin.vrt"), in},
      {"/vsistdin/", in},
      {"/vsimem/x.tif", "it names a GDAL virtual file other than a member of a zip archive"},
      {"GTIFF_DIR:1:" + dir.file("plane.tif"), "it names a GDAL connection string, not a file"},
      {dir.file("pipe"), "it is not a regular file"},
      {dir.file("fifo.vrt"), "it names a file that is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {"/proc/self/environ", "it is a file of the operating system"},
      {"/vsizip/" + dir.file("pipe") + "/x.hgt", "it is not a regular file"},
      {dir.file("side.tif"), "a file beside it, side.tif.aux.xml, is not a regular file"},
      {dir.file("python.vrt"), "it runs code of its own"},
      {dir.file("warped.vrt"), "it is a VRT of another kind than a mosaic (VRTWarpedDataset)"},
      {dir.file("bil.vrt"), "it names a source that is not a GeoTIFF, .hgt tile or ASCII grid"},
      {dir.file("geocentric.tif"),
       "its coordinate system is geocentric, not geographic or projected"},
      {dir.file("tiles.tif"), blocks},
      {dir.file("tiles.vrt"), blocks},
      {dir.file("short.asc"), "it is an ASCII grid GDAL cannot read in full"},
      {dir.file("short.vrt"), "it is an ASCII grid GDAL cannot read in full"},
  };
  for (const Row &r : rows)
    expect_refused(r.model, r.reason);
  // The same mosaic with a regular source opens, and a VRT naming itself ends.
  vt::write_file(dir.file("good.vrt"), vrt_text("", vrt_source("plane.tif", true)));
  auto m = open_ok(dir.file("good.vrt"));
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->height(deg2rad(46.955), deg2rad(10.055)), plane(46.955, 10.055), float_metres);
  vt::write_file(dir.file("self.vrt"), vrt_text("", vrt_source("self.vrt", true)));
  std::string err;
  if (auto s = ElevationModel::open(dir.file("self.vrt").c_str(), &err)) {
    EXPECT_TRUE(std::isnan(s->height(deg2rad(46.955), deg2rad(10.055))));
  }
}

// Georeferencing that is no place on the earth is refused when the model opens: an origin of
// 1e20 or infinity would take a fold of longitudes by whole turns forever, NaN would reach
// conversions to integers.
TEST(ElevationModel, AbsurdGeoreferencingIsRefused) {
  vt::TempDir dir;
  struct Row {
    const char *what;
    double gt[6];
    int epsg;
    const char *reason;
  } rows[] = {
      {"origin 1e20",
       {1e20, 0.01, 0, 47, 0, -0.01},
       4326,
       "its cells lie beyond ±360° of longitude"},
      {"origin -1e20",
       {-1e20, 0.01, 0, 47, 0, -0.01},
       4326,
       "its cells lie beyond ±360° of longitude"},
      {"infinite origin", {HUGE_VAL, 0.01, 0, 47, 0, -0.01}, 4326, "its georeferencing holds a"},
      {"NaN cell size", {10, NAN, 0, 47, 0, -0.01}, 4326, "its georeferencing holds a"},
      {"NaN rotation", {10, 0.01, NAN, 47, 0, -0.01}, 4326, "its georeferencing holds a"},
      {"cells of 1e-300°", {10, 1e-300, 0, 47, 0, -0.01}, 4326, "its cells are smaller than"},
      {"north of the pole", {10, 0.01, 0, 1e20, 0, -0.01}, 4326, "its cells lie beyond the poles"},
      {"wider than the earth",
       {10, 200, 0, 47, 0, -0.01},
       4326,
       "it spans more than one turn of the earth"},
      {"projected at 1e20 m",
       {1e20, 100, 0, 5e6, 0, -100},
       32632,
       "its georeferencing is out of range"},
      {"no cell area",
       {600000, 100, 100, 5e6, 100, 100},
       32632,
       "its georeferencing gives its cells"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string path = dir.file("model.tif");
    vt::write_blank_geotiff(path, 4, 4, r.gt, r.epsg);
    expect_refused(path, r.reason);
  }
}

// A model across the antimeridian (179.8° E … 179.8° W, given as −180.2° … −179.8°) read for
// a viewpoint east of 179° E, and a model around the whole earth read across its seam, with
// and without thinning: every cell comes where height() has it.
TEST(ElevationModel, ReadGridWrapsAroundTheEarth) {
  vt::TempDir dir;
  // Continuous across 180°: x is the longitude east of 180°, −0.2 … 0.2.
  auto across = [](double lat, double lon) {
    return 2000 + 1000 * std::remainder(lon - 180, 360.0) + 500 * (lat - 46);
  };
  vt::write_geotiff(dir.file("across.tif"), 40, 40, -180.2, 46.2, 0.01, across);
  // Around the earth in 0.5° cells from 180° W: a sine of the longitude.
  auto around = [](double lat, double lon) {
    return 2000 + 1000 * std::sin(deg2rad(lon)) + 10 * (lat - 40);
  };
  vt::write_geotiff(dir.file("around.tif"), 720, 20, -180.0, 50.0, 0.5, around);
  struct Row {
    const char *what, *file;
    double lon_min, lon_max;
    size_t max_cells;
    std::function<double(double, double)> field;
    double tolerance; // metres
    int cols;         // expected columns of the grid
  } rows[] = {
      {"across, from the east", "across.tif", 179.7, 180.1, 1u << 20, across, float_metres, 30},
      {"across, from the west", "across.tif", -180.1, -179.7, 1u << 20, across, float_metres, 30},
      {"around, across the seam", "around.tif", 175.0, 185.0, 1u << 20, around, float_metres, 20},
      // 2 × 2 blocks of the sine: the block's mean, within 0.1 m of its centre's value.
      {"around, thinned across the seam", "around.tif", 171.0, 189.0, 90, around, 0.1, 18},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    auto m = open_ok(dir.file(r.file));
    ASSERT_TRUE(m);
    ElevationGrid g;
    ASSERT_TRUE(m->read_grid(44.0, 46.2, r.lon_min, r.lon_max, r.max_cells, &g));
    EXPECT_EQ(g.cols, r.cols);
    EXPECT_LE(static_cast<size_t>(g.cols) * g.rows, r.max_cells);
    // In the window's turn of the earth, every cell with data.
    EXPECT_GE(g.lon0, r.lon_min);
    EXPECT_LE(g.lon0 + (g.cols - 1) * g.dlon, r.lon_max);
    for (int row = 0; row < g.rows; row++)
      for (int c = 0; c < g.cols; c++) {
        const double lat = g.lat0 - row * g.dlat, lon = g.lon0 + c * g.dlon;
        ASSERT_NEAR(g.at(c, row), r.field(lat, lon), r.tolerance) << lat << " " << lon;
      }
  }
  // The lookup interpolates across the seam too: halfway between the centres 179.75° E and
  // 179.75° W.
  auto m = open_ok(dir.file("around.tif"));
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->height(deg2rad(45.25), deg2rad(180.0)),
              0.5 * (around(45.25, 179.75) + around(45.25, -179.75)), float_metres);
}

// A model cut short (a broken-off copy): the blocks that are gone are holes, the rest is read,
// and the failure is told once.
TEST(ElevationModel, TruncatedModelIsReadWhereItCanBe) {
  vt::TempDir dir;
  const std::string path = dir.file("cut.tif");
  {
    // 64 × 64 cells in tiles of 16 × 16, the plane; then cut where the third row of tiles
    // begins (rows 32 … 63, south of 46.68° N, are gone).
    GDALAllRegister();
    const char *opts[] = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE",
                          nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 64, 64, 1, GDT_Float32,
                                 const_cast<char **>(opts));
    ASSERT_NE(ds, nullptr);
    double gt[6] = {10, 0.01, 0, 47, 0, -0.01};
    GDALSetGeoTransform(ds, gt);
    std::vector<float> z(64 * 64);
    for (int r = 0; r < 64; r++)
      for (int c = 0; c < 64; c++)
        z[r * 64 + c] = static_cast<float>(plane(47 - (r + 0.5) * 0.01, 10 + (c + 0.5) * 0.01));
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 64, 64, z.data(), 64, 64,
                           GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  vt::cut_geotiff_at_row(path, 32);
  auto m = open_ok(path);
  ASSERT_TRUE(m);
  ElevationGrid g;
  ASSERT_TRUE(m->read_grid(46.0, 47.0, 10.0, 11.0, 1u << 20, &g));
  ASSERT_EQ(g.rows, 64);
  for (int r : {0, 31, 32, 63}) {
    const double lat = g.lat0 - r * g.dlat, lon = g.lon0 + 5 * g.dlon;
    if (r < 32)
      EXPECT_NEAR(g.at(5, r), plane(lat, lon), float_metres) << r;
    else
      EXPECT_TRUE(std::isnan(g.at(5, r))) << r;
  }
  const std::string why = m->take_read_problem();
  EXPECT_EQ(why.substr(0, 43), "part of it cannot be read and counts as hol") << why;
  EXPECT_EQ(m->take_read_problem(), "") << "told once";
  // Lookups in the tile that holds both parts keep the part that is there.
  auto l = open_ok(path);
  ASSERT_TRUE(l);
  EXPECT_NEAR(l->height(deg2rad(46.9), deg2rad(10.3)), plane(46.9, 10.3), float_metres);
  EXPECT_TRUE(std::isnan(l->height(deg2rad(46.5), deg2rad(10.3))));
  EXPECT_NE(l->take_read_problem(), "");
}

// Rasters far larger than their files: a read touches at most read_budget_cells cells (the
// blocks GDAL decodes counted whole). 20000² cells (4e8, more than the budget of 2.7e8) in
// tiles of 512² are read through an overview when there is one and refused when not; in
// rows of one cell, every 20th row is read instead; 10⁶ × 10⁶ cells in one strip are refused
// (averaging them would take GDAL minutes).
TEST(ElevationModel, LargeRastersAreReadWithinABudget) {
  vt::TempDir dir;
  const double gt[6] = {10, 1e-4, 0, 47, 0, -1e-4};
  vt::write_blank_geotiff(dir.file("tiled.tif"), 20000, 20000, gt, 4326,
                          {"TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "SPARSE_OK=TRUE"});
  vt::copy_file(dir.file("tiled.tif"), dir.file("overview.tif"));
  {
    // An overview of 1250² cells, all 1234 m (the full resolution reads 0 m).
    GDALDatasetH ds = GDALOpen(dir.file("overview.tif").c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    int factor = 16;
    ASSERT_EQ(GDALBuildOverviews(ds, "NONE", 1, &factor, 0, nullptr, nullptr, nullptr), CE_None);
    GDALRasterBandH o = GDALGetOverview(GDALGetRasterBand(ds, 1), 0);
    ASSERT_NE(o, nullptr);
    std::vector<float> z(1250 * 1250, 1234.0f);
    ASSERT_EQ(GDALRasterIO(o, GF_Write, 0, 0, 1250, 1250, z.data(), 1250, 1250, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  vt::write_blank_geotiff(dir.file("rows.tif"), 20000, 20000, gt, 4326,
                          {"BLOCKYSIZE=1", "SPARSE_OK=TRUE"});
  const double wide[6] = {10, 1e-5, 0, 47, 0, -1e-5};
  vt::write_blank_geotiff(dir.file("strip.tif"), 1000000, 1000000, wide, 4326,
                          {"BLOCKYSIZE=1000000", "SPARSE_OK=TRUE"});
  const std::string refused = "a window of ";
  struct Row {
    const char *file;
    double lat_min, lon_max; // the window from there to 47° N, from 10° E
    bool read;
    double height; // metres, of every cell read
  } rows[] = {
      {"overview.tif", 45.0, 12.0, true, 1234.0},
      {"tiled.tif", 45.0, 12.0, false, 0},
      {"rows.tif", 45.0, 12.0, true, 0.0},
      {"strip.tif", 45.0, 12.0, false, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file);
    auto m = open_ok(dir.file(r.file));
    ASSERT_TRUE(m);
    ElevationGrid g;
    const size_t max_cells = 1u << 20;
    EXPECT_EQ(m->read_grid(r.lat_min, 47.0, 10.0, r.lon_max, max_cells, &g), r.read);
    const std::string why = m->take_read_problem();
    if (r.read) {
      EXPECT_EQ(why, "");
      EXPECT_LE(static_cast<size_t>(g.cols) * g.rows, max_cells);
      EXPECT_GT(g.cols, 900);
      for (float z : g.z)
        ASSERT_EQ(z, r.height);
    } else {
      EXPECT_EQ(g.cols, 0);
      EXPECT_EQ(why.substr(0, refused.size()), refused) << why;
    }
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
