// The real vardel binary with an elevation model (-T): the hill export by line of sight, the
// position export's height from the ground, a model across the antimeridian, one cut short, and
// models the program cannot use or refuses (FIFOs, network addresses, raw bands, rasters far
// larger than their files).

#include "PictureSupport.h"
#include "TerrainSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The scene: a plain at 1000 m (47.2 … 47.3 N, 0.15° of longitude from 0.05° west of the
// camera, 3″ cells) with a wall of 1600 m about 2 km east of the camera at 47.25 N (11.5 E
// unless told); 1 km east is 0.013228° of longitude there.
const double km_east = 1.0 / (111.195 * std::cos(47.25 * M_PI / 180.0));
// The wall east of a camera at longitude `camera` (degrees), in any turn of the earth.
double plain_with_wall(double lat, double lon, double camera) {
  return std::fabs(std::remainder(lon - (camera + 2 * km_east), 360.0)) < 0.0015 &&
                 std::fabs(lat - 47.25) < 0.05
             ? 1600.0
             : 1000.0;
}

struct Scene {
  vt::TempDir dir;
  double lon; ///< the camera's longitude, degrees
  std::string model = dir.file("model.tif"), data = dir.file("hills.dat");
  // The model's western edge is `turns` turns of the earth east of 0.05° west of the camera.
  explicit Scene(double camera_lon = 11.5, int turns = 0) : lon(camera_lon) {
    vt::write_geotiff(model, 180, 120, lon - 0.05 + 360.0 * turns, 47.3, 1.0 / 1200.0,
                      [this](double lat, double l) { return plain_with_wall(lat, l, lon); });
    // "Behind the wall" 4 km east at 1500 m, hidden by it (the line from 1010 m passes the wall
    // at 1255 m); "Above the wall" at 2500 m, seen over it (1755 m there). Their longitude as
    // a data file has it, −180° … 180°.
    const double hill = std::remainder(lon + 4 * km_east, 360.0);
    char text[256];
    snprintf(text, sizeof text,
             ",Behind the wall,,47.250000,%.6f,1500\n,Above the wall,,47.255000,%.6f,2500\n", hill,
             hill);
    vt::write_file(data, text);
  }
  // A picture taken from 47.25 N at the camera's longitude: `height` (metres, or "" for none)
  // and, with `record`, looking east, 12° up, with a 50 mm lens (without, EXIF GPS at 11.5 E).
  std::string picture(const std::string &name, const std::string &height, bool record) {
    const std::string path = dir.file(name);
    vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), path);
    char lon_text[32];
    snprintf(lon_text, sizeof lon_text, "%.6f", lon);
    if (record)
      vt::set_comment(path, std::string("vardel: longitude ") + lon_text +
                                ", latitude 47.250000, height " + height +
                                ", direction 90.000000, nick 12.000000, tilt 0.000000, "
                                "focal_length_35mm 50.000000, projection type 0, k0 0.000000, "
                                "k1 0.000000, x0 0.000000");
    else {
      std::vector<std::pair<std::string, std::string>> exif = {
          {"Exif.GPSInfo.GPSLatitude", "47/1 15/1 0/1"},
          {"Exif.GPSInfo.GPSLatitudeRef", "N"},
          {"Exif.GPSInfo.GPSLongitude", "11/1 30/1 0/1"},
          {"Exif.GPSInfo.GPSLongitudeRef", "E"}};
      if (!height.empty())
        exif.push_back({"Exif.GPSInfo.GPSAltitude", height + "/1"});
      vt::set_exif(path, exif);
    }
    return path;
  }
};

bool lists(const std::string &out, const std::string &name) {
  return out.find("\n" + name + "\t") != std::string::npos;
}

TEST(Terrain, HillExportListsTheHillsVisibleByLineOfSight) {
  Scene s;
  const std::string pic = s.picture("p.jpg", "1010.000000", true);
  vt::RunResult without = vt::run_vardel({"-d", s.data, "-E", pic});
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_TRUE(lists(without.out, "Behind the wall")) << without.out;
  EXPECT_TRUE(lists(without.out, "Above the wall")) << without.out;
  vt::RunResult with = vt::run_vardel({"-d", s.data, "-T", s.model, "-E", pic});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.err, "");
  EXPECT_FALSE(lists(with.out, "Behind the wall")) << with.out;
  EXPECT_TRUE(lists(with.out, "Above the wall")) << with.out;
  // The same with -e naming the file, and the lines of the visible hill unchanged.
  vt::RunResult e = vt::run_vardel({"-T", s.model, "-e", s.data, pic});
  EXPECT_EQ(e.out, with.out);
  const size_t at = without.out.find("\nAbove the wall\t");
  EXPECT_NE(with.out.find(without.out.substr(at, without.out.find('\n', at + 1) - at)),
            std::string::npos);
}

TEST(Terrain, PositionExportTakesTheHeightFromTheGround) {
  Scene s;
  struct Row {
    const char *what, *height;
    bool record;
    const char *printed, *err;
  } rows[] = {
      {"no altitude", "", false, "1002", "export: Height of %s taken from the terrain.\n"},
      {"an altitude below the ground", "500", false, "1002",
       "export: Height of %s taken from the terrain.\n"},
      {"a record below the ground", "-5.000000", true, "1002",
       "export: Height of %s taken from the terrain.\n"},
      {"an altitude above the ground", "1500", false, "1500", ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string pic = s.picture("p.jpg", r.height, r.record);
    vt::RunResult out = vt::run_vardel({"-T", s.model, "-p", pic});
    EXPECT_EQ(out.status, 0);
    char err[512];
    snprintf(err, sizeof err, r.err, pic.c_str());
    EXPECT_EQ(out.err, err);
    EXPECT_EQ(out.out, "," + pic + ",,47.250000,11.500000," + r.printed + "\n");
  }
  // Without a terrain a picture without altitude prints nothing, as before.
  const std::string pic = s.picture("p.jpg", "", false);
  vt::RunResult out = vt::run_vardel({"-p", pic});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "export: No altitude stored in " + pic + ".\n");
}

// A server that accepts connections (the kernel does, up to its backlog) and never answers.
struct SilentServer {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentServer() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        listen(fd, 8) == 0 && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~SilentServer() {
    if (fd >= 0)
      close(fd);
  }
  SilentServer(const SilentServer &) = delete;
  SilentServer &operator=(const SilentServer &) = delete;
};

// Models the program cannot use: a clear message, and the mode goes on without terrain with
// the output it has without -T. Hostile ones are refused at once: a FIFO without waiting for a
// writer, a network address without asking a server that would never answer, a VRT that reads
// another file's bytes as heights, and a file of a few hundred bytes that declares 10¹² cells
// in one strip without reading them all (the window is refused; lookups read a tile).
TEST(Terrain, ModelsThatCannotBeUsedAreReportedAndLeftOut) {
  Scene s;
  vt::write_file(s.dir.file("text.tif"), "not a model\n");
  // A model far away from the camera (no overlap): the line of sight has nothing to judge.
  vt::write_geotiff(s.dir.file("far.tif"), 40, 40, 5.0, 40.0, 1.0 / 1200.0,
                    [](double, double) { return 500.0; });
  ASSERT_EQ(mkfifo(s.dir.file("pipe").c_str(), 0600), 0);
  SilentServer server;
  ASSERT_NE(server.port, 0);
  const std::string url = "/vsicurl/http://127.0.0.1:" + std::to_string(server.port) + "/m.tif";
  vt::write_file(s.dir.file("url.vrt"),
                 "<VRTDataset rasterXSize=\"10\" rasterYSize=\"10\"><SRS>EPSG:4326</SRS>"
                 "<GeoTransform>11.45, 0.01, 0, 47.3, 0, -0.01</GeoTransform>"
                 "<VRTRasterBand dataType=\"Float32\" band=\"1\"><SimpleSource><SourceFilename>" +
                     url + "</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>\n");
  vt::write_file(s.dir.file("raw.vrt"),
                 "<VRTDataset rasterXSize=\"10\" rasterYSize=\"10\"><SRS>EPSG:4326</SRS>"
                 "<GeoTransform>11.45, 0.01, 0, 47.3, 0, -0.01</GeoTransform>"
                 "<VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                 "<SourceFilename relativeToVRT=\"1\">hills.dat</SourceFilename>"
                 "</VRTRasterBand></VRTDataset>\n");
  const double strip_gt[6] = {11.0, 1e-5, 0, 47.5, 0, -1e-5};
  vt::write_blank_geotiff(s.dir.file("strip.tif"), 1000000, 1000000, strip_gt, 4326,
                          {"BLOCKYSIZE=1000000", "SPARSE_OK=TRUE"});
  const std::string pic = s.picture("p.jpg", "1010.000000", true);
  const vt::RunResult plain = vt::run_vardel({"-d", s.data, "-E", pic});
  auto refused = [&](const std::string &model, const std::string &why) {
    return "Could not load terrain " + model + ": " + why;
  };
  struct Row {
    std::string model, err;
  } rows[] = {
      {s.dir.file("missing.tif"), refused(s.dir.file("missing.tif"), "GDAL cannot read it")},
      {s.dir.file("text.tif"), refused(s.dir.file("text.tif"), "GDAL cannot read it")},
      {s.dir.file("far.tif"), "Terrain " + s.dir.file("far.tif") +
                                  " has no data within reach of the viewpoint; hills are judged "
                                  "without it.\n"},
      {s.dir.file("pipe"), refused(s.dir.file("pipe"), "it is not a regular file")},
      {url, refused(url, "it names a network address")},
      {s.dir.file("url.vrt"), refused(s.dir.file("url.vrt"), "it names a network address")},
      {s.dir.file("raw.vrt"),
       refused(s.dir.file("raw.vrt"), "it reads raw bytes from another file")},
      {s.dir.file("strip.tif"), "Terrain " + s.dir.file("strip.tif") + ": a window of "},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.model);
    vt::RunResult out = vt::run_vardel({"-d", s.data, "-T", r.model, "-E", pic});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, plain.out);
    EXPECT_EQ(out.err.substr(0, r.err.size()), r.err);
    EXPECT_EQ(out.err.back(), '\n');
  }
}

// A model across the antimeridian (179.93° E … 179.92° W, written as −180.07° … −179.92°) with
// the camera at 179.98° E: the line of sight reads it across 180°, as the lookup of the
// camera's height does.
TEST(Terrain, AModelAcrossTheAntimeridianJudgesTheHills) {
  Scene s(179.98, -1);
  const std::string pic = s.picture("p.jpg", "1010.000000", true);
  vt::RunResult out = vt::run_vardel({"-d", s.data, "-T", s.model, "-E", pic});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "");
  EXPECT_FALSE(lists(out.out, "Behind the wall")) << out.out;
  EXPECT_TRUE(lists(out.out, "Above the wall")) << out.out;
  const std::string low = s.picture("low.jpg", "-5.000000", true);
  out = vt::run_vardel({"-T", s.model, "-p", low});
  EXPECT_EQ(out.out, "," + low + ",,47.250000,179.980000,1002\n");
}

// A model cut short south of the scene (a broken-off copy): the failure is reported once, and
// the part that is there still hides the hill behind the wall.
TEST(Terrain, AModelCutShortIsReportedAndUsedWhereItCanBeRead) {
  Scene s;
  vt::cut_geotiff_at_row(s.model, 100);
  const std::string pic = s.picture("p.jpg", "1010.000000", true);
  vt::RunResult out = vt::run_vardel({"-d", s.data, "-T", s.model, "-E", pic});
  ASSERT_EQ(out.status, 0) << out.err;
  const std::string told =
      "Terrain " + s.model + ": part of it cannot be read and counts as holes (";
  EXPECT_EQ(out.err.substr(0, told.size()), told) << out.err;
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  EXPECT_FALSE(lists(out.out, "Behind the wall")) << out.out;
  EXPECT_TRUE(lists(out.out, "Above the wall")) << out.out;
}

} // namespace
