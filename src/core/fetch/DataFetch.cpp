// DataFetch: the tiles through HttpDownload into partial files, checked with GDAL and put in
// place through FileReplacement; the mosaic through GDALBuildVRT; the Overpass answer parsed
// with nlohmann::json and merged with the stored peaks.

#include "DataFetch.h"

#include "FileReplacement.h"

#include <cpl_error.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Fills a DataStore with the elevation tiles, their mosaic and the peaks around a position.
// fetch() leads: it checks the settings, takes the tiles one after another, then refreshes the
// mosaic, which reads the tile files and so must come after them, and last the peaks. A tile
// passes from its partial file through check_tile and install_tile to its final path, and only
// then is its state set and the index saved. For the peaks, query_overpass collects nodes box by
// box and fetch_peaks joins them to the stored ones. Below fetch(), 0 is success, 1 a failure and
// 2 a network failure.
const double max_retry_delay_s = 120;

// `text` from a server, safe to print: control characters become blanks, cut to 200 bytes.
std::string printable(const std::string &text) {
  std::string out;
  // The bytes are taken as unsigned: as signed chars the bytes of UTF-8 letters, 0x80 and up,
  // would be negative, compare below 0x20 and turn into blanks.
  for (unsigned char c : text.substr(0, 200))
    out += (c < 0x20 || c == 0x7f) ? ' ' : char(c);
  return out;
}

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

// GDAL's messages go to the reasons, not to standard error, while this lives.
struct QuietGdal {
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Clears the last error, so that gdal_message and the error test in build_mosaic see only what
    // went wrong within this scope.
    CPLErrorReset();
  }
  // GDAL keeps its handlers on a stack for each thread, so every push needs its pop on the same
  // thread; the destructor sees to it on early returns too.
  ~QuietGdal() { CPLPopErrorHandler(); }
};

std::string gdal_message(const char *fallback) {
  // GDAL keeps just the latest message, so this has to be called before another GDAL call or a
  // reset replaces it. The text is empty when no error was raised, and the fallback is used then.
  const char *m = CPLGetLastErrorMsg();
  return m && *m ? m : fallback;
}

void register_gdal() {
  // The initialiser of a static local runs once, even with several threads calling; the comma
  // expression makes the registration part of it.
  static const bool done = (GDALAllRegister(), true);
  (void)done;
}

// The peaks of the stored data file `path` as nodes (the lines ",NAME,,LAT,LON,HEIGHT").
std::vector<OsmNode> read_stored_peaks(const std::string &path) {
  std::vector<OsmNode> out;
  // A missing file simply gives no lines, so the first run starts from an empty list.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != ',')
      continue;
    // Splits at each comma and keeps empty fields: ",Ben,,56.8,-5.0,1345" gives "", "Ben", "",
    // "56.8", "-5.0", "1345", six fields with the name at 1 and the position at 3 and 4.
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      f.push_back(line.substr(start, comma - start));
    f.push_back(line.substr(start));
    if (f.size() != 6)
      continue;
    OsmNode n;
    char *end1, *end2;
    n.lat = strtod(f[3].c_str(), &end1);
    n.lon = strtod(f[4].c_str(), &end2);
    // strtod stops at the first character it cannot use, so anything but the final zero there
    // means text after the number, and the line is passed over.
    if (*end1 || *end2 || f[1].empty())
      continue;
    // The tags are rebuilt under the keys a fetched node carries, so the writer can treat both
    // kinds alike. The id stays empty, as the line holds none.
    n.tags = {{"natural", "peak"}, {"name", f[1]}, {"ele", f[5]}};
    out.push_back(std::move(n));
  }
  return out;
}

// Nanoseconds let two files written within the same second still be put in order. A file that
// cannot be examined gives -1, older than any file dated from 1970 on.
int64_t mtime_ns(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

// 64 · 2^20 is 67,108,864 bytes. from_environment starts from this constructor and so keeps the
// limit.
FetchOptions::FetchOptions() { overpass_limits.max_bytes = int64_t(64) << 20; }

FetchOptions FetchOptions::from_environment() {
  FetchOptions o;
  if (const char *v = getenv("VARDEL_DEM_URL"); v && *v)
    o.dem_url = without_trailing_slashes(v);
  // Taken as it stands, since the query is posted to exactly this address, while paths are
  // appended to dem_url.
  if (const char *v = getenv("VARDEL_OVERPASS_URL"); v && *v)
    o.overpass_url = v;
  if (const char *v = getenv("VARDEL_FETCH_TIMEOUT"); v && *v) {
    char *end;
    const long s = strtol(v, &end, 10);
    // The whole text must be a number in range, or the default timeouts stay without a message:
    // "30" is taken, "30s" and "5000" are not.
    if (!*end && s >= 1 && s <= 3600)
      for (HttpLimits *l : {&o.tile_limits, &o.overpass_limits})
        l->connect_timeout_s = l->stall_timeout_s = s;
  }
  return o;
}

DataFetch::DataFetch(DataStore &store, FetchOptions options, PeakFileWriter write_peaks,
                     std::function<void(const std::string &)> report)
    : store_(store), options_(std::move(options)), write_peaks_(std::move(write_peaks)),
      report_(std::move(report)) {}

int DataFetch::check_tile(const std::string &path, DemTile t, std::string *error) {
  register_gdal();
  QuietGdal quiet;
  // The list, ended by a null pointer, lets GDAL try the GeoTIFF driver alone, so a file of
  // another raster format is refused here.
  const char *const drivers[] = {"GTiff", nullptr};
  GDALDatasetH ds =
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (!ds) {
    *error = "not a GeoTIFF (" + gdal_message("GDAL cannot open it") + ")";
    return 1;
  }
  // Starts as failure and becomes 0 only after both rows were read, so each branch below can fall
  // through to the one GDALClose.
  int rc = 1;
  double gt[6];
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  // The dataset owns this reference: it must not be released here nor used after GDALClose.
  OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
  GDALRasterBandH band = GDALGetRasterCount(ds) >= 1 ? GDALGetRasterBand(ds, 1) : nullptr;
  if (GDALGetGeoTransform(ds, gt) != CE_None || !srs || !OSRIsGeographic(srs) || w < 2 || h < 2 ||
      !band) {
    *error = "no geographic raster";
  } else {
    // The tile's edges within one cell: the model's cells are centred on whole degrees (the
    // extent then reaches half a cell past the tile) or bounded by them.
    const double dx = gt[1], dy = -gt[5];
    // For the tile at latitude 56, longitude -6 with cells of 1/3600° centred on whole degrees,
    // west is -6.000139 and east -5.000139. Each is 0.000139° off the tile's edge, within the one
    // cell of 0.000278° allowed.
    const double west = gt[0], north = gt[3], east = west + w * dx, south = north - h * dy;
    const double eps = 1e-9;
    // gt[2] and gt[4] are the rotation terms, zero for a north-up raster. The form !(dx > 0) turns
    // away NaN as well as zero and negative sizes, and dy fails it when the rows run from south to
    // north.
    if (gt[2] != 0 || gt[4] != 0 || !(dx > 0) || !(dy > 0) || std::fabs(west - t.lon) > dx + eps ||
        std::fabs(east - (t.lon + 1)) > dx + eps || std::fabs(north - (t.lat + 1)) > dy + eps ||
        std::fabs(south - t.lat) > dy + eps) {
      char buf[200];
      snprintf(buf, sizeof(buf), "its extent %.4f…%.4f N, %.4f…%.4f E is not the tile's", south,
               north, west, east);
      *error = buf;
    } else {
      // Two rows stand for the whole raster: of 3600 × 3600 cells 7,200 are read instead of
      // 12,960,000. The values are not looked at, so both reads share one buffer.
      std::vector<float> row(static_cast<size_t>(w));
      if (GDALRasterIOEx(band, GF_Read, 0, 0, w, 1, row.data(), w, 1, GDT_Float32, 0, 0, nullptr) !=
              CE_None ||
          GDALRasterIOEx(band, GF_Read, 0, h - 1, w, 1, row.data(), w, 1, GDT_Float32, 0, 0,
                         nullptr) != CE_None)
        *error = "its cells cannot be read (" + gdal_message("broken file") + ")";
      else
        rc = 0;
    }
  }
  GDALClose(ds);
  return rc;
}

int DataFetch::install_tile(DemTile t, std::string *error) {
  const std::string partial = store_.partial_path(t), target = store_.tile_path(t);
  // O_NOFOLLOW makes the open fail when the partial path is itself a symbolic link.
  const int in = open(partial.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    *error = partial + ": " + strerror(errno);
    return 1;
  }
  FileReplacement out(target.c_str());
  if (out.create() != 0) {
    ::close(in);
    *error = target + ": cannot be written";
    return 1;
  }
  std::vector<char> buf(size_t(1) << 20);
  // Copies in pieces of up to 1 MiB. A read may return less than asked for; only 0 means the end,
  // and a read interrupted by a signal is repeated.
  for (;;) {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR)
      continue;
    // The reason is put into words before the input is closed, because close may change errno.
    if (n < 0 || (n > 0 && out.write(buf.data(), size_t(n)) != 0)) {
      *error = target + ": " + strerror(errno);
      ::close(in);
      return 1; // the replacement is given up: the tile stays as it was
    }
    if (n == 0)
      break;
  }
  ::close(in);
  if (out.sync() != 0 || out.commit() != 0) {
    *error = target + ": " + strerror(errno);
    return 1;
  }
  // The partial file goes only after the commit, so when installing fails the download is still
  // there for the next run.
  unlink(partial.c_str());
  return 0;
}

int DataFetch::fetch_tile(DemTile t, int index, int count, FetchSummary *summary) {
  const std::string name = dem_tile_name(t), shortname = dem_tile_short_name(t);
  const std::string url = options_.dem_url + "/" + name + "/" + name + ".tif";
  // file_size gives -1 for a missing file, which counts as 0 bytes here. With 1,000 bytes before
  // and 5,000 after, the run adds 4,000 to the summary, not the whole size.
  const int64_t before = std::max<int64_t>(0, file_size(store_.partial_path(t)));
  FetchProgress p;
  p.item = shortname;
  p.done = index;
  p.count = count;
  // Stays empty when nobody listens. The lambda refers to the local p, so it is valid only during
  // the http_get_file call below.
  HttpProgress on_bytes;
  if (progress_)
    on_bytes = [&](int64_t have, int64_t total) {
      p.have = have;
      p.total = total;
      progress_(p);
    };
  const HttpResult r = http_get_file(url, store_.partial_path(t), options_.tile_limits, on_bytes);
  const int64_t after = std::max<int64_t>(0, file_size(store_.partial_path(t)));
  summary->bytes += std::max<int64_t>(0, after - before);
  // A tile the server does not have is a lasting answer: it is recorded as sea and saved, and
  // later runs skip it without a request.
  if (r.outcome == HttpResult::not_found) {
    store_.set_tile_state(t, DataStore::TileState::sea);
    summary->sea++;
    return store_.save();
  }
  if (r.outcome != HttpResult::ok) {
    std::string msg = "tile " + shortname + ": " + printable(r.error);
    if (r.outcome == HttpResult::network && after > 0)
      msg += " (" + std::to_string(after) + " bytes kept; run again to continue)";
    report_(msg);
    summary->failed++;
    // 2 tells fetch to leave the remaining missing tiles alone; after 1 it goes on with the next
    // tile.
    return r.outcome == HttpResult::network ? 2 : 1;
  }
  std::string error;
  if (check_tile(store_.partial_path(t), t, &error) != 0) {
    // A file that failed the check must not stay, or the next run would continue it instead of
    // starting afresh.
    unlink(store_.partial_path(t).c_str());
    report_("tile " + shortname + ": the file fetched is not the tile: " + error);
    summary->failed++;
    return 1;
  }
  if (install_tile(t, &error) != 0) {
    report_("tile " + shortname + ": " + error);
    summary->failed++;
    return 1;
  }
  // Set only now that the file is in place, and saved after each tile, so a run stopped halfway
  // keeps the record of the tiles it finished.
  store_.set_tile_state(t, DataStore::TileState::land);
  summary->fetched++;
  return store_.save();
}

bool DataFetch::mosaic_is_current() const {
  const int64_t mosaic = mtime_ns(store_.mosaic_path());
  if (mosaic < 0)
    return false;
  // A land tile newer than the mosaic calls for a new one, also when an earlier run got the tile
  // but failed at the mosaic. Equal times count as current, and a missing tile file, at -1, is
  // never newer.
  for (const auto &t : store_.tiles())
    if (t.second == DataStore::TileState::land && mtime_ns(store_.tile_path(t.first)) > mosaic)
      return false;
  return true;
}

int DataFetch::build_mosaic() {
  std::vector<std::string> paths;
  for (const auto &t : store_.tiles())
    if (t.second == DataStore::TileState::land && file_size(store_.tile_path(t.first)) > 0)
      paths.push_back(store_.tile_path(t.first));
  if (paths.empty())
    return 0;
  register_gdal();
  // The pointers lead into the strings of `paths`, which must therefore be complete before this
  // loop and stay unchanged until GDALBuildVRT returns.
  std::vector<const char *> names;
  for (const std::string &p : paths)
    names.push_back(p.c_str());
  FileReplacement out(store_.mosaic_path().c_str());
  const char *tmp = out.create() == 0 ? out.temporary_path() : nullptr;
  if (!tmp) {
    report_(store_.mosaic_path() + ": cannot be written");
    return 1;
  }
  // GDAL writes the temporary file itself, by its name; `out` is needed again only to sync and
  // commit the result.
  out.close();
  // The finest cells of the tiles (they are coarser toward the poles); no nodata, so the sea
  // between tiles reads 0 m.
  char arg0[] = "-resolution", arg1[] = "highest";
  char *argv[] = {arg0, arg1, nullptr};
  QuietGdal quiet;
  GDALBuildVRTOptions *opts = GDALBuildVRTOptionsNew(argv, nullptr);
  int usage_error = 0;
  GDALDatasetH vrt =
      GDALBuildVRT(tmp, int(names.size()), nullptr, names.data(), opts, &usage_error);
  GDALBuildVRTOptionsFree(opts);
  if (!vrt) {
    report_(store_.mosaic_path() + ": " + gdal_message("the mosaic cannot be made"));
    return 1;
  }
  GDALClose(vrt);
  // GDAL may write the mosaic only while closing it, and GDALClose has no result checked here, so
  // the last error is looked at afterwards. Warnings lie below CE_Failure and pass.
  if (CPLGetLastErrorType() >= CE_Failure) {
    report_(store_.mosaic_path() + ": " + gdal_message("the mosaic cannot be written"));
    return 1;
  }
  if (out.sync() != 0 || out.commit() != 0) {
    report_(store_.mosaic_path() + ": " + strerror(errno));
    return 1;
  }
  return 0;
}

int DataFetch::parse_overpass(const std::string &answer, std::vector<OsmNode> *nodes,
                              std::string *error) {
  // The false turns exceptions off: text that is no JSON gives a discarded value, tested in the
  // next step.
  const nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "the answer is no JSON object";
    return 1;
  }
  // Overpass reports a query that ran out of time or memory in a remark beside the elements.
  auto remark = j.find("remark");
  // Tested before the elements, since an answer cut off by an error can still hold a list, which
  // would then pass for the full one. A remark without the word "error" is let through.
  if (remark != j.end() && remark->is_string() &&
      remark->get<std::string>().find("error") != std::string::npos) {
    *error = "the server reports: " + printable(remark->get<std::string>());
    return 1;
  }
  auto elements = j.find("elements");
  if (elements == j.end() || !elements->is_array()) {
    *error = "the answer has no list of elements";
    return 1;
  }
  for (const nlohmann::json &e : *elements) {
    if (!e.is_object())
      continue;
    auto type = e.find("type"), id = e.find("id"), lat = e.find("lat"), lon = e.find("lon"),
         tags = e.find("tags");
    // An element that is no complete node is skipped and does not fail the answer. The type is
    // compared as a JSON value, so one that is not a string is merely unequal.
    if (type == e.end() || *type != "node" || id == e.end() || !id->is_number_integer() ||
        lat == e.end() || !lat->is_number() || lon == e.end() || !lon->is_number() ||
        tags == e.end() || !tags->is_object())
      continue;
    OsmNode n;
    n.id = "n" + std::to_string(id->get<int64_t>());
    n.lat = lat->get<double>();
    n.lon = lon->get<double>();
    // Tags whose value is not a string are dropped, as get<std::string> would throw on them.
    for (auto it = tags->begin(); it != tags->end(); ++it)
      if (it.value().is_string())
        n.tags[it.key()] = it.value().get<std::string>();
    // Nodes are appended and the vector is never cleared, which lets fetch_peaks gather several
    // boxes in one list.
    nodes->push_back(std::move(n));
  }
  return 0;
}

int DataFetch::query_overpass(const GeoBox &b, std::vector<OsmNode> *nodes) {
  char query[300];
  snprintf(query, sizeof(query),
           "[out:json][timeout:60];node[\"natural\"~\"^(peak|volcano)$\"][\"name\"][\"ele\"]"
           "(%.6f,%.6f,%.6f,%.6f);out;",
           b.south, b.west, b.north, b.east);
  // Sent as a form field, so the quotes, brackets and other special characters of the query have
  // to be encoded.
  const std::string body = "data=" + url_encode(query);
  double delay = options_.retry_delay_s;
  // Left only by a return. With the defaults of 4 attempts and 5 s, a server that stays busy and
  // names no delay is asked again after 5, 10 and 20 s, and the fourth busy answer ends the query.
  for (int attempt = 1;; attempt++) {
    if (progress_) {
      FetchProgress p;
      p.item = "peaks";
      p.done = 0;
      p.count = 1;
      progress_(p);
    }
    std::string answer;
    const HttpResult r = http_post(options_.overpass_url, body, options_.overpass_limits, &answer);
    if (r.outcome == HttpResult::busy && attempt < options_.overpass_attempts) {
      // The server's own delay goes before ours, but a Retry-After of 300 is still cut to 120 s.
      const double wait =
          std::min(max_retry_delay_s, r.retry_after_s > 0 ? double(r.retry_after_s) : delay);
      char buf[120];
      snprintf(buf, sizeof(buf),
               "peaks: the Overpass server is busy (HTTP %ld); trying again in %.0f s", r.status,
               wait);
      report_(buf);
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      delay *= 2;
      continue;
    }
    if (r.outcome == HttpResult::busy) {
      report_("peaks: the Overpass server is still busy after " + std::to_string(attempt) +
              " attempts; try again later");
      return 1;
    }
    if (r.outcome != HttpResult::ok) {
      report_("peaks: " + printable(r.error));
      return 1;
    }
    std::string error;
    if (parse_overpass(answer, nodes, &error) != 0) {
      report_("peaks: " + error);
      return 1;
    }
    return 0;
  }
}

int DataFetch::fetch_peaks(const std::vector<GeoBox> &boxes, FetchSummary *summary) {
  std::vector<OsmNode> fetched;
  // One failed box gives up all of them, before the stored file or the list of areas is touched.
  for (const GeoBox &b : boxes)
    if (query_overpass(b, &fetched) != 0) {
      summary->peaks_failed = true;
      return 1;
    }
  std::vector<OsmNode> nodes = read_stored_peaks(store_.peaks_path());
  nodes.insert(nodes.end(), fetched.begin(), fetched.end());
  FileReplacement out(store_.peaks_path().c_str());
  FILE *fp = nullptr;
  long written = 0;
  if (out.create() != 0 || !(fp = out.stream())) {
    summary->peaks_failed = true;
    return 1;
  }
  if (write_peaks_(nodes, fp, &written) != 0 || out.sync() != 0) {
    report_(store_.peaks_path() + ": " + strerror(errno));
    summary->peaks_failed = true;
    return 1; // the replacement is given up: the stored peaks stay as they were
  }
  if (out.commit() != 0) {
    summary->peaks_failed = true;
    return 1;
  }
  // The areas are added only after the commit, so that the index does not claim peaks the file
  // lacks.
  for (const GeoBox &b : boxes)
    store_.add_peak_area(b);
  summary->peaks_fetched = true;
  return store_.save();
}

int DataFetch::fetch(double lat, double lon, FetchSummary *summary) {
  // Written as a negated "within range" so that NaN, for which every comparison is false, is
  // refused too; the position below is tested the same way.
  if (!(options_.radius_km >= FetchOptions::min_radius_km &&
        options_.radius_km <= FetchOptions::max_radius_km)) {
    report_("the radius must be from 1 to 500 km");
    return 1;
  }
  if (!(std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0)) {
    report_("the position is outside latitudes -90…90 and longitudes -180…180");
    return 1;
  }
  std::string error;
  // Both addresses are tested before any folder is made or tile fetched, so a wrong Overpass
  // address shows at once and not after the downloads.
  if (http_url_allowed(options_.dem_url, &error) != 0 ||
      http_url_allowed(options_.overpass_url, &error) != 0) {
    report_(error);
    return 1;
  }
  if (store_.make_folders(&error) != 0) {
    report_(error);
    return 1;
  }
  if (store_.write_notice() != 0)
    return 1;

  const std::vector<DemTile> tiles = tiles_within(lat, lon, options_.radius_km);
  summary->tiles += int(tiles.size());
  int rc = 0;
  int not_tried = 0; // tiles left after a network failure
  for (size_t i = 0; i < tiles.size(); i++) {
    const DemTile t = tiles[i];
    const DataStore::TileState s = store_.tile_state(t);
    if (s == DataStore::TileState::sea) {
      summary->sea++;
      continue;
    }
    // The index alone is not enough: a land tile whose file is gone or empty is fetched again.
    if (s == DataStore::TileState::land && file_size(store_.tile_path(t)) > 0) {
      summary->stored++;
      continue;
    }
    // After a transfer that broke off for the network the other tiles would fare no better.
    if (rc == 2) {
      // Sea and stored tiles were counted above and do not get here. If the third of 9 tiles
      // breaks off and 2 of the other 6 are stored, 4 are not tried and 5 count as failed.
      not_tried++;
      summary->failed++;
      continue;
    }
    // The maximum keeps a 2 once it has occurred, while a 1 from one tile does not stop the next.
    rc = std::max(rc, fetch_tile(t, int(i), int(tiles.size()), summary));
  }
  if (not_tried > 0)
    report_(std::to_string(not_tried) + " more tiles not tried");
  // Runs even when tiles failed, so those that did arrive are usable. From here on rc matters only
  // as zero or not, and OR-ing the codes is enough.
  if (!mosaic_is_current())
    rc |= build_mosaic();

  const std::vector<GeoBox> boxes = boxes_within(lat, lon, options_.radius_km);
  if (!store_.peaks_cover(boxes))
    rc |= fetch_peaks(boxes, summary);
  // Set afresh from the file, unlike the tile counts, which are added to; it is right also when
  // the peaks were not fetched in this run.
  summary->peaks = 0;
  {
    std::ifstream in(store_.peaks_path());
    for (std::string line; std::getline(in, line);)
      summary->peaks += !line.empty() && line[0] == ',';
  }
  return rc != 0 || summary->failed > 0 || summary->peaks_failed ? 1 : 0;
}
