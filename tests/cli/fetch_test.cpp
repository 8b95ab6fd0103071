// The real vardel-fetch against a local HTTP server (fetch_server.py) that serves elevation
// tiles written here through GDAL and a canned Overpass answer, and can answer 404, 429, an
// error, a body cut short or a stall; then the real vardel using what was fetched, offline.
// HOME and XDG_DATA_HOME point into a temporary folder.

#include "PictureSupport.h"
#include "TerrainSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const fetch_binary = VARDEL_FETCH_BINARY;

// The photograph: in the Andes, 32°57′ S 70°03′ W, where the shipped data file has no peak.
// Within 10 km lie the four tiles S33_W071, S33_W070, S34_W071, S34_W070 (the viewpoint is
// 5.6 km from 33° S and 4.7 km from 70° W); the server has no S34_W070, which is then sea.
const double view_lat = -32.95, view_lon = -70.05;
// A second viewpoint one degree east: tiles S33_W070, S34_W070 (stored), S33_W069, S34_W069.
const char *const east_position = "-32.95,-69.05";
const char *const view_position = "-32.95,-70.05";

// The tiles the server has, by their south-west corners.
const std::vector<std::pair<int, int>> served_tiles = {
    {-33, -71}, {-33, -70}, {-34, -71}, {-33, -69}, {-34, -69}};

std::string tile_name(int lat, int lon) {
  char buf[64];
  snprintf(buf, sizeof buf, "Copernicus_DSM_COG_10_%c%02d_00_%c%03d_00_DEM", lat < 0 ? 'S' : 'N',
           std::abs(lat), lon < 0 ? 'W' : 'E', std::abs(lon));
  return buf;
}

// The ground: 1000 m, with a wall of 6000 m at 69.99…69.98 W, 32.97…32.93 S that hides the
// "Hidden Peak" east of the viewpoint.
double ground(double lat, double lon) {
  return (lon >= -69.99 && lon <= -69.98 && lat >= -32.97 && lat <= -32.93) ? 6000.0 : 1000.0;
}

// The Overpass answer: two peaks in view, one without a height (skipped), one mapped twice.
const char overpass_json[] = R"({"version":0.6,"generator":"test","elements":[
{"type":"node","id":101,"lat":-32.90,"lon":-70.00,"tags":{"natural":"peak","name":"Cerro Prueba","ele":"5000"}},
{"type":"node","id":102,"lat":-32.95,"lon":-69.95,"tags":{"natural":"peak","name":"Hidden Peak","ele":"4500"}},
{"type":"node","id":103,"lat":-32.80,"lon":-70.10,"tags":{"natural":"peak","name":"Sin Altura"}},
{"type":"node","id":104,"lat":-32.9000001,"lon":-70.00,"tags":{"natural":"peak","name":"Cerro Prueba","ele":"5001"}}
]})";

// The contents of `path`, or "" when there is no such file.
std::string read_or_empty(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? vt::read_file(path) : std::string();
}

int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
  close(s); // nothing listens there now
  return ntohs(a.sin_port);
}

class Fetch : public ::testing::Test {
protected:
  vt::TempDir dir;
  std::string root, home, data_home, store;
  pid_t server = -1;
  int port = 0;

  void SetUp() override {
    root = dir.file("server");
    home = dir.file("home");
    data_home = dir.file("data");
    store = data_home + "/vardel";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/dem").c_str(), 0755);
    mkdir(home.c_str(), 0755);
    // Tiles of 301 × 301 cells of 1/300°, centred on whole degrees as the model's are.
    const double cell = 1.0 / 300.0;
    for (const auto &t : served_tiles)
      vt::write_geotiff(root + "/dem/" + tile_name(t.first, t.second) + ".tif", 301, 301,
                        t.second - cell / 2, t.first + 1 + cell / 2, cell, ground);
    vt::write_file(root + "/overpass.json", overpass_json);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(PYTHON3, PYTHON3, FETCH_SERVER, root.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[32] = "";
    size_t n = 0;
    while (n < sizeof buf - 1 && read(out[0], buf + n, 1) == 1 && buf[n] != '\n')
      n++;
    close(out[0]);
    port = atoi(buf);
    ASSERT_GT(port, 0) << "the test server did not start";
  }
  void TearDown() override {
    if (server > 0) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
  }

  std::string base(const std::string &way) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + way;
  }
  std::map<std::string, std::string> env(const std::string &dem_way = "ok",
                                         const std::string &overpass_way = "ok") const {
    return {{"HOME", home},
            {"XDG_DATA_HOME", data_home},
            {"VARDEL_DEM_URL", base(dem_way) + "/dem"},
            {"VARDEL_OVERPASS_URL", base(overpass_way) + "/overpass"},
            {"VARDEL_FETCH_TIMEOUT", "2"}};
  }
  vt::RunResult fetch(const std::vector<std::string> &args,
                      const std::map<std::string, std::string> &e) const {
    return vt::run(fetch_binary, args, e);
  }
  vt::RunResult fetch(const std::vector<std::string> &args) const { return fetch(args, env()); }
  std::string log() const { return read_or_empty(root + "/requests.log"); }
  std::string tile_path(int lat, int lon) const {
    return store + "/tiles/" + tile_name(lat, lon) + ".tif";
  }
  std::string served(int lat, int lon) const {
    return vt::read_file(root + "/dem/" + tile_name(lat, lon) + ".tif");
  }

  // The photograph from the viewpoint at 1010 m, looking 60° (north-east to east), with a
  // 20 mm lens: the parameter record for the export and EXIF GPS for vardel-fetch.
  std::string photograph(bool with_record = true) const {
    const std::string path = dir.file(with_record ? "andes.jpg" : "gps-only.jpg");
    vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), path);
    vt::set_exif(path, {{"Exif.GPSInfo.GPSLatitude", "32/1 57/1 0/1"},
                        {"Exif.GPSInfo.GPSLatitudeRef", "S"},
                        {"Exif.GPSInfo.GPSLongitude", "70/1 3/1 0/1"},
                        {"Exif.GPSInfo.GPSLongitudeRef", "W"}});
    if (with_record)
      vt::set_comment(path, vt::record(view_lon, view_lat, 1010, 60, 0, 0, 20, 0));
    return path;
  }
};

bool lists(const std::string &out, const std::string &name) {
  return out.find("\n" + name + "\t") != std::string::npos;
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

TEST_F(Fetch, StoresTheTilesMosaicAndPeaksThenFetchesNothingAgain) {
  const vt::RunResult r = fetch({"-r", "10", photograph(false)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("4 tiles: 3 fetched"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 sea"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 peaks;"), std::string::npos) << r.err;
  // The tiles byte for byte; the sea tile is none.
  for (const auto &t :
       {std::make_pair(-33, -71), std::make_pair(-33, -70), std::make_pair(-34, -71)})
    EXPECT_EQ(read_or_empty(tile_path(t.first, t.second)), served(t.first, t.second));
  EXPECT_EQ(read_or_empty(tile_path(-34, -70)), "");
  EXPECT_NE(read_or_empty(store + "/terrain.vrt").find("<VRTDataset"), std::string::npos);
  // The peaks as vardel-peaks writes them: the attribution first, the duplicate and the peak
  // without a height left out.
  const std::string peaks = read_or_empty(store + "/peaks.dat");
  EXPECT_EQ(peaks.substr(0, peaks.find('\n')).find("# Peak data © OpenStreetMap contributors"), 0u)
      << peaks;
  EXPECT_NE(peaks.find(",Cerro Prueba,,-32.9000000,-70.0000000,5000\n"), std::string::npos)
      << peaks;
  EXPECT_NE(peaks.find(",Hidden Peak,,-32.9500000,-69.9500000,4500\n"), std::string::npos);
  EXPECT_EQ(count(peaks, "\n,"), 2u) << peaks;
  const std::string notice = read_or_empty(store + "/NOTICE");
  EXPECT_NE(notice.find("Airbus Defence and Space"), std::string::npos);
  EXPECT_NE(notice.find("OpenStreetMap contributors"), std::string::npos);
  // The query asked for the circle's box.
  EXPECT_NE(read_or_empty(root + "/queries.log").find("peak%7Cvolcano"), std::string::npos);

  // Again, by position: nothing is asked of the server.
  const std::string before = log();
  EXPECT_EQ(count(before, "GET "), 4u) << before;
  EXPECT_EQ(count(before, "POST "), 1u) << before;
  const vt::RunResult again = fetch({"-r", "10", view_position});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(log(), before);
  EXPECT_NE(again.err.find("4 tiles: 0 fetched (0.0 MB), 3 stored before, 1 sea"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("2 peaks (stored before)"), std::string::npos) << again.err;

  // --list names every tile; --remove takes everything away.
  const vt::RunResult listed = fetch({"--list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("tile S33_W071 "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("tile S34_W070 sea"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("3 land tiles, 1 sea tiles, 2 peaks"), std::string::npos) << listed.out;
  const vt::RunResult removed = fetch({"--remove"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  struct stat st;
  EXPECT_NE(stat(store.c_str(), &st), 0) << "the folder is left";
}

TEST_F(Fetch, VardelUsesTheFetchedModelAndPeaksWithoutOptions) {
  const std::string pic = photograph();
  // Before: the shipped data file has nothing here, and nothing is said.
  const vt::RunResult none = vt::run_vardel({"-E", pic}, env());
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(count(none.out, "\n") - count(none.out, "#"), 0u) << "no hill: " << none.out;
  EXPECT_EQ(none.err, "");

  ASSERT_EQ(fetch({"-r", "10", view_position}).status, 0);
  const vt::RunResult r = vt::run_vardel({"-E", pic}, env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vardel: using the fetched elevation model " + store +
                       "/terrain.vrt and peaks " + store + "/peaks.dat\n");
  EXPECT_TRUE(lists(r.out, "Cerro Prueba")) << r.out;
  // Behind the wall of the fetched model.
  EXPECT_FALSE(lists(r.out, "Hidden Peak")) << r.out;
  // The same with the stored files named: the program found them itself.
  const vt::RunResult named =
      vt::run_vardel({"-T", store + "/terrain.vrt", "-d", store + "/peaks.dat", "-E", pic}, env());
  EXPECT_EQ(named.out, r.out);
  EXPECT_EQ(named.err, "");
  // -d alone keeps the data file given and still takes the model; -T alone the peaks.
  const vt::RunResult own_data =
      vt::run_vardel({"-d", VARDEL_SOURCE_DIR "/data/vardel.dat", "-E", pic}, env());
  EXPECT_EQ(own_data.err, "vardel: using the fetched elevation model " + store + "/terrain.vrt\n");
  EXPECT_EQ(own_data.out, none.out);

  // -A orients from the fetched model (this picture has no skyline to match: it is left as it
  // was, but the model was there to try).
  const std::string copy = dir.file("orient.jpg");
  vt::copy_file(pic, copy);
  const vt::RunResult orient = vt::run_vardel({"-A", copy}, env());
  EXPECT_EQ(orient.err.find("vardel: using the fetched elevation model " + store +
                            "/terrain.vrt and peaks"),
            0u)
      << orient.err;
  EXPECT_EQ(orient.err.find("needs an elevation model"), std::string::npos) << orient.err;

  // A picture elsewhere (Tyrol) keeps the shipped data and says nothing.
  const std::string tyrol = dir.file("tyrol.jpg");
  vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), tyrol);
  vt::set_comment(tyrol, vt::record(11.5, 47.25, 1010, 90, 12, 0, 50, 0));
  const vt::RunResult home_data = vt::run_vardel({"-E", tyrol}, env());
  EXPECT_EQ(home_data.err, "");
}

TEST_F(Fetch, ContinuesAnInterruptedDownload) {
  // The server breaks every tile off halfway: the halves are kept, nothing is stored.
  const vt::RunResult cut = fetch({"-r", "10", view_position}, env("truncate"));
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("run again to continue"), std::string::npos) << cut.err;
  const std::string partial = tile_path(-34, -71) + ".part";
  const std::string whole = served(-34, -71);
  EXPECT_EQ(read_or_empty(partial), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(read_or_empty(tile_path(-34, -71)), "");
  EXPECT_EQ(read_or_empty(store + "/terrain.vrt"), "");

  // Again: the rest is asked for and the tile is whole.
  const vt::RunResult r = fetch({"-r", "10", view_position});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(log().find("GET /ok/dem/" + tile_name(-34, -71) + "/" + tile_name(-34, -71) +
                       ".tif bytes=" + std::to_string(whole.size() / 2) + "-"),
            std::string::npos)
      << log();
  EXPECT_EQ(read_or_empty(tile_path(-34, -71)), whole);
  EXPECT_EQ(read_or_empty(partial), "");
}

TEST_F(Fetch, RetriesWhileOverpassIsBusy) {
  const vt::RunResult r = fetch({"-r", "10", view_position}, env("ok", "busy2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.err, "the Overpass server is busy (HTTP 429); trying again in 1 s"), 2u)
      << r.err;
  EXPECT_NE(read_or_empty(store + "/peaks.dat").find("Cerro Prueba"), std::string::npos);
}

// Each failure after a first fetch that stored the viewpoint's area: a message, status 1, the
// stored data unchanged and still used by vardel.
TEST_F(Fetch, FailuresKeepWhatWasStored) {
  const std::string pic = photograph();
  ASSERT_EQ(fetch({"-r", "10", view_position}).status, 0);
  const std::vector<std::string> kept = {tile_path(-33, -71), tile_path(-33, -70),
                                         tile_path(-34, -71), store + "/terrain.vrt",
                                         store + "/peaks.dat"};
  std::vector<std::string> contents;
  for (const std::string &f : kept)
    contents.push_back(read_or_empty(f));
  const vt::RunResult used = vt::run_vardel({"-E", pic}, env());
  const std::string closed = "http://127.0.0.1:" + std::to_string(free_port());

  // Each row's servers: the tiles' and Overpass' ways, or a port where nothing listens.
  struct Row {
    const char *what;
    std::string dem, overpass;
    std::vector<std::string> args;
    const char *message;
  } rows[] = {
      {"no network", closed, closed, {"-r", "10", east_position}, "Couldn't connect to server"},
      {"a server that stops sending",
       base("stall"),
       base("stall"),
       {"-r", "10", east_position},
       "too slow"},
      {"Overpass busy throughout",
       closed,
       base("busy"),
       {"-r", "10", east_position},
       "the Overpass server is still busy after 4 attempts; try again later"},
      {"an Overpass error",
       closed,
       base("error"),
       {"-r", "10", east_position},
       "peaks: HTTP status 400"},
      {"an Overpass remark",
       closed,
       base("remark"),
       {"-r", "10", east_position},
       "peaks: the server reports: runtime error: Query timed out"},
      {"a radius of 0",
       base("ok"),
       base("ok"),
       {"-r", "0", east_position},
       "invalid radius 0 (kilometres, from 1 to 500)"},
      {"a radius of 5000",
       base("ok"),
       base("ok"),
       {"-r", "5000", east_position},
       "invalid radius 5000"},
      {"a picture without GPS",
       base("ok"),
       base("ok"),
       {vt::camera_jpeg("Canon_40D.jpg")},
       "has no GPS position"},
      {"a plain address elsewhere",
       "http://example.org",
       base("ok"),
       {east_position},
       "http://example.org/dem: only https:// addresses are fetched (http:// only from localhost)"},
      {"a plain address with a user part",
       base("ok"),
       "http://localhost@example.org",
       {east_position},
       "only https:// addresses are fetched"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::map<std::string, std::string> e = env();
    e["VARDEL_DEM_URL"] = row.dem + "/dem";
    e["VARDEL_OVERPASS_URL"] = row.overpass + "/overpass";
    const std::vector<std::string> &args = row.args;
    const vt::RunResult r = fetch(args, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    for (size_t i = 0; i < kept.size(); i++)
      EXPECT_EQ(read_or_empty(kept[i]), contents[i]) << kept[i];
    EXPECT_EQ(read_or_empty(tile_path(-33, -69)), "");
    const vt::RunResult still = vt::run_vardel({"-E", pic}, env());
    EXPECT_EQ(still.out, used.out);
    EXPECT_EQ(still.err, used.err);
  }
}

TEST_F(Fetch, AFullDiskKeepsWhatWasStored) {
  ASSERT_EQ(fetch({"-r", "10", view_position}).status, 0);
  const std::string peaks = read_or_empty(store + "/peaks.dat");
  const std::string vrt = read_or_empty(store + "/terrain.vrt");
  // Files of at most 100 kB: the new tiles (about 360 kB) do not fit.
  const vt::ChildResult r = vt::in_child(
      [&] {
        const vt::RunResult run = fetch({"-r", "10", east_position});
        fputs(run.err.c_str(), stderr);
        return run.status;
      },
      false, 100000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("what was stored before is kept"), std::string::npos) << r.err;
  EXPECT_EQ(read_or_empty(tile_path(-33, -69)), "");
  EXPECT_EQ(read_or_empty(store + "/terrain.vrt"), vrt);
  // With room again the run finishes and the mosaic holds the new tiles.
  const vt::RunResult again = fetch({"-r", "10", east_position});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_or_empty(tile_path(-33, -69)), served(-33, -69));
  EXPECT_NE(read_or_empty(store + "/terrain.vrt").find(tile_name(-33, -69)), std::string::npos);
  EXPECT_EQ(read_or_empty(store + "/peaks.dat").substr(0, peaks.size()), peaks);
}

TEST_F(Fetch, ATileOfTheWrongPlaceIsRefused) {
  // The server's S33_W069 is a copy of S33_W071: it opens, but its extent is another tile's.
  vt::copy_file(root + "/dem/" + tile_name(-33, -71) + ".tif",
                root + "/dem/" + tile_name(-33, -69) + ".tif");
  const vt::RunResult r = fetch({"-r", "10", east_position});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tile S33_W069: the file fetched is not the tile: its extent"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_or_empty(tile_path(-33, -69)), "");
  EXPECT_EQ(read_or_empty(tile_path(-33, -69) + ".part"), "");
  // A file that is no GeoTIFF at all.
  vt::write_file(root + "/dem/" + tile_name(-33, -69) + ".tif", "<html>not a tile</html>");
  const vt::RunResult html = fetch({"-r", "10", east_position});
  EXPECT_EQ(html.status, 1);
  EXPECT_NE(html.err.find("tile S33_W069: the file fetched is not the tile: not a GeoTIFF"),
            std::string::npos)
      << html.err;
}

TEST_F(Fetch, HelpNamesTheLicences) {
  const vt::RunResult r = fetch({"--help"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("© DLR e.V. 2010–2014 and © Airbus Defence and Space GmbH 2014–2018 "
                       "provided under COPERNICUS"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("© OpenStreetMap contributors"), std::string::npos);
}

} // namespace
