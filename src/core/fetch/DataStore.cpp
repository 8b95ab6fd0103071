// DataStore: the index, the paths and the look-up of the stored data.

#include "DataStore.h"

#include "FileReplacement.h"
#include "ImageMetaData.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the record of what a data folder holds and tells whether a position is covered by it.
// load() reads the text index into tiles_ and peak_areas_, and save() writes both back as a whole,
// so an existing index has to be loaded before anything is changed and saved. set_tile_state
// changes memory only, until the next save(). The questions about coverage combine the index with
// a look at the files, as either may be out of step with the other. stored_data_for_picture goes
// the whole way from a picture's position to the paths to use. The prefix here marks the files
// remove_all may delete from the tiles folder.
const char tile_prefix[] = "Copernicus_DSM_COG_10_";

bool ends_with(const std::string &s, const char *end) {
  const size_t n = strlen(end);
  // The length is compared first: for a text shorter than the ending, s.size() - n would wrap
  // round to a huge position.
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

int make_folder(const std::string &path, std::string *error) {
  // EEXIST is also given for a plain file of that name, so stat decides. It follows links, and a
  // link to a folder is accepted.
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return 0;
    *error = path + ": not a folder";
    return 1;
  }
  *error = path + ": " + strerror(errno);
  return 1;
}

// Removes `path` when it exists; 1 with the reason when it exists and cannot be removed.
int remove_file(const std::string &path, std::string *error) {
  // A file that is already gone counts as removed, so remove_all can be run again after it stopped
  // halfway.
  if (unlink(path.c_str()) == 0 || errno == ENOENT)
    return 0;
  *error = path + ": " + strerror(errno);
  return 1;
}

// A whole number of degrees in the index, or false.
bool parse_int(const std::string &text, int *value) {
  char *end;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail. The bounds of ±1000 make the cast to int exact; whether the tile exists is
  // for dem_tile_valid to say.
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < -1000 || v > 1000)
    return false;
  *value = int(v);
  return true;
}

bool parse_degrees(const std::string &text, double *value) {
  char *end;
  const double v = strtod(text.c_str(), &end);
  // strtod also accepts "nan" and "inf", which isfinite turns away.
  if (text.empty() || *end || !std::isfinite(v) || std::fabs(v) > 180.0)
    return false;
  *value = v;
  return true;
}

} // namespace

std::string DataStore::default_folder() {
  const char *xdg = getenv("XDG_DATA_HOME");
  // Only absolute paths are used: "/data" gives "/data/vardel", while an empty or relative value
  // falls through to HOME. With neither, the result is empty and the caller has to test for it.
  if (xdg && xdg[0] == '/')
    return std::string(xdg) + "/vardel";
  const char *home = getenv("HOME");
  if (home && home[0] == '/')
    return std::string(home) + "/.local/share/vardel";
  return "";
}

DataStore::DataStore(std::string folder) : folder_(std::move(folder)) {}

std::string DataStore::tile_path(DemTile t) const {
  return tiles_folder() + "/" + dem_tile_name(t) + ".tif";
}

int64_t file_size(const std::string &path) {
  struct stat st;
  // -1 stands for a missing file or one that is not regular, 0 for an empty file. Callers
  // therefore test for > 0 where they need content and >= 0 where the file only has to be there.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  return int64_t(st.st_size);
}

int DataStore::load(std::string *error) {
  // Cleared first, so a second load replaces the record instead of adding to it.
  tiles_.clear();
  peak_areas_.clear();
  std::ifstream in(index_path());
  if (!in) {
    // No index yet is a valid, empty store and not an error.
    if (errno == ENOENT)
      return 0;
    *error = index_path() + ": " + strerror(errno);
    return 1;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    std::vector<std::string> v;
    words >> kind;
    // "land 56 -6" gives the kind "land" and the words "56" and "-6". A line that fits neither
    // form below, such as the heading save() writes, is passed over, and when a tile occurs twice
    // the later line holds.
    for (std::string w; words >> w;)
      v.push_back(w);
    DemTile t;
    GeoBox b;
    if ((kind == "land" || kind == "sea") && v.size() == 2 && parse_int(v[0], &t.lat) &&
        parse_int(v[1], &t.lon) && dem_tile_valid(t))
      tiles_[t] = kind == "land" ? TileState::land : TileState::sea;
    else if (kind == "peaks" && v.size() == 4 && parse_degrees(v[0], &b.south) &&
             parse_degrees(v[1], &b.west) && parse_degrees(v[2], &b.north) &&
             parse_degrees(v[3], &b.east) && b.south <= b.north && b.west <= b.east)
      peak_areas_.push_back(b);
  }
  return 0;
}

int DataStore::make_folders(std::string *error) const {
  // For "/home/u/.local/share/vardel" the loop makes "/home", "/home/u" and "/home/u/.local", and
  // the step after it "/home/u/.local/share". It starts at 1 to leave out the root; folders that
  // exist already are no error.
  const size_t slash = folder_.rfind('/');
  // The parents of the folder ($XDG_DATA_HOME or ~/.local/share) may not exist yet.
  for (size_t i = 1; slash != std::string::npos && i < slash; i++)
    if (folder_[i] == '/' && mkdir(folder_.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST) {
      *error = folder_.substr(0, i) + ": " + strerror(errno);
      return 1;
    }
  if (slash != std::string::npos && slash > 0 &&
      mkdir(folder_.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) {
    *error = folder_.substr(0, slash) + ": " + strerror(errno);
    return 1;
  }
  // The order matters, as the tiles folder lies within the other; || stops at the first failure
  // and keeps its reason.
  return make_folder(folder_, error) || make_folder(tiles_folder(), error);
}

int DataStore::save() const {
  std::string error;
  if (make_folders(&error) != 0) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string text = "# vardel-fetch: what this folder holds (tiles: south-west corner, degrees)\n";
  char buf[160];
  for (const auto &t : tiles_) {
    if (t.second == TileState::unknown)
      continue;
    snprintf(buf, sizeof(buf), "%s %d %d\n", t.second == TileState::land ? "land" : "sea",
             t.first.lat, t.first.lon);
    text += buf;
  }
  for (const GeoBox &b : peak_areas_) {
    // Rounded outward to 1e-7°, so the box read back holds the box fetched.
    const double s = std::floor(b.south * 1e7) / 1e7, w = std::floor(b.west * 1e7) / 1e7;
    // A north edge of 57.12345678 becomes 57.1234568, a south edge of 56.12345678 becomes
    // 56.1234567. Rounding to the nearest could shrink the box, and peaks_cover would then miss
    // the box just fetched.
    const double n = std::ceil(b.north * 1e7) / 1e7, e = std::ceil(b.east * 1e7) / 1e7;
    // The limits keep the outward rounding from carrying an edge past a pole or the 180° meridian.
    snprintf(buf, sizeof(buf), "peaks %.7f %.7f %.7f %.7f\n", std::max(-90.0, s),
             std::max(-180.0, w), std::min(90.0, n), std::min(180.0, e));
    text += buf;
  }
  FileReplacement out(index_path().c_str());
  if (out.create() != 0)
    return 1;
  // The text is complete before the file is begun, and a failed write returns without the commit.
  if (out.write(text.data(), text.size()) != 0) {
    fprintf(stderr, "%s: %s\n", index_path().c_str(), strerror(errno));
    return 1;
  }
  return out.commit();
}

const char *DataStore::attributions() {
  return "Elevation model: Copernicus DEM GLO-30, free under the Copernicus DEM licence.\n"
         "  \xC2\xA9 DLR e.V. 2010\xE2\x80\x93"
         "2014 and \xC2\xA9 Airbus Defence and Space GmbH "
         "2014\xE2\x80\x93"
         "2018 provided under COPERNICUS\n"
         "  by the European Union and ESA; all rights reserved.\n"
         "Peaks: \xC2\xA9 OpenStreetMap contributors, Open Database License (ODbL) 1.0,\n"
         "  https://www.openstreetmap.org/copyright\n";
}

int DataStore::write_notice() const {
  std::string error;
  if (make_folders(&error) != 0) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string text =
      std::string("The data in this folder was fetched by vardel-fetch.\n\n") + attributions();
  FileReplacement out(notice_path().c_str());
  if (out.create() != 0)
    return 1;
  if (out.write(text.data(), text.size()) != 0) {
    fprintf(stderr, "%s: %s\n", notice_path().c_str(), strerror(errno));
    return 1;
  }
  return out.commit();
}

DataStore::TileState DataStore::tile_state(DemTile t) const {
  // find, unlike the [] operator, adds no entry for a tile that was only asked about.
  auto it = tiles_.find(t);
  return it == tiles_.end() ? TileState::unknown : it->second;
}

void DataStore::set_tile_state(DemTile t, TileState s) {
  // Unknown is stored as absence, so the loops over tiles_ need not meet it as an entry.
  if (s == TileState::unknown)
    tiles_.erase(t);
  else
    tiles_[t] = s;
}

bool DataStore::terrain_covers(double lat, double lon) const {
  // The negated form refuses NaN too. Without the mosaic nothing is covered, whatever tiles are
  // stored.
  if (!(std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0) || file_size(mosaic_path()) < 0)
    return false;
  const DemTile at = dem_tile_at(lat, lon);
  const TileState s = tile_state(at);
  if (s == TileState::land)
    return file_size(tile_path(at)) > 0;
  if (s != TileState::sea)
    return false;
  // A sea tile is in the mosaic when land tiles lie on both sides of it (the box of the land
  // tiles, which is the mosaic's extent).
  bool any = false;
  // Starts inside out, so the first land tile sets all four limits. Land at (56, -6) and (58, -4)
  // gives a box in which a sea tile at (57, -5) is covered and one at (59, -5) is not.
  DemTile lo{90, 180}, hi{-90, -180};
  for (const auto &t : tiles_)
    if (t.second == TileState::land) {
      any = true;
      lo.lat = std::min(lo.lat, t.first.lat), lo.lon = std::min(lo.lon, t.first.lon);
      hi.lat = std::max(hi.lat, t.first.lat), hi.lon = std::max(hi.lon, t.first.lon);
    }
  return any && at.lat >= lo.lat && at.lat <= hi.lat && at.lon >= lo.lon && at.lon <= hi.lon;
}

bool DataStore::peaks_cover(double lat, double lon) const {
  if (file_size(peaks_path()) < 0)
    return false;
  for (const GeoBox &b : peak_areas_)
    if (b.contains(lat, lon))
      return true;
  return false;
}

bool DataStore::peaks_cover(const std::vector<GeoBox> &boxes) const {
  if (file_size(peaks_path()) < 0)
    return false;
  // Each wanted box must lie whole within a single stored area. Two areas that cover it only
  // together do not count, and an empty list is covered as soon as the peaks file exists.
  for (const GeoBox &want : boxes) {
    bool inside = false;
    for (const GeoBox &b : peak_areas_)
      inside = inside || b.contains(want);
    if (!inside)
      return false;
  }
  return true;
}

void DataStore::list(FILE *fp) const {
  fprintf(fp, "%s\n", folder_.c_str());
  int64_t total = 0;
  int land = 0, sea = 0;
  for (const auto &t : tiles_) {
    const std::string name = dem_tile_short_name(t.first);
    if (t.second == TileState::sea) {
      fprintf(fp, "tile %s sea\n", name.c_str());
      sea++;
      continue;
    }
    const int64_t size = file_size(tile_path(t.first));
    // The index names the tile but its file is gone: it is listed, yet left out of the land count
    // and the total.
    if (size < 0) {
      fprintf(fp, "tile %s missing\n", name.c_str());
      continue;
    }
    fprintf(fp, "tile %s %.1f MB\n", name.c_str(), size / 1e6);
    total += size;
    land++;
  }
  long peaks = 0;
  {
    std::ifstream in(peaks_path());
    for (std::string line; std::getline(in, line);)
      peaks += !line.empty() && line[0] == ',';
  }
  for (const GeoBox &b : peak_areas_)
    fprintf(fp, "peaks %.4f %.4f %.4f %.4f\n", b.south, b.west, b.north, b.east);
  // The clamp keeps the -1 of a missing file from lowering the total, which is in units of
  // 1,000,000 bytes.
  for (const std::string &f : {mosaic_path(), peaks_path(), index_path(), notice_path()})
    total += std::max<int64_t>(0, file_size(f));
  fprintf(fp, "%d land tiles, %d sea tiles, %ld peaks, %.1f MB\n", land, sea, peaks, total / 1e6);
}

int DataStore::remove_all(std::string *error) {
  // A tiles folder that cannot be opened, for instance because it was never made, is passed over.
  if (DIR *d = opendir(tiles_folder().c_str())) {
    while (struct dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      // Both the prefix and one of the endings must match, so other files someone put in this
      // folder stay.
      if (name.compare(0, strlen(tile_prefix), tile_prefix) == 0 &&
          (ends_with(name, ".tif") || ends_with(name, ".tif.part")) &&
          remove_file(tiles_folder() + "/" + name, error) != 0) {
        closedir(d);
        return 1;
      }
    }
    closedir(d);
  }
  // The index goes last: if another file cannot be removed, the record of the folder is still
  // there.
  for (const std::string &f : {mosaic_path(), peaks_path(), notice_path(), index_path()})
    if (remove_file(f, error) != 0)
      return 1;
  // The folders go when nothing else is in them.
  rmdir(tiles_folder().c_str());
  // rmdir fails on a folder that is not empty, which is why its result is not looked at. The tiles
  // folder had to go first, being inside this one.
  rmdir(folder_.c_str());
  tiles_.clear();
  peak_areas_.clear();
  return 0;
}

StoredData stored_data_for_picture(const char *picture, bool want_terrain, bool want_peaks) {
  StoredData out;
  // Each early return gives empty paths, meaning there is no stored data to use; the reason is not
  // reported.
  if (!picture || !(want_terrain || want_peaks))
    return out;
  const std::string folder = DataStore::default_folder();
  if (folder.empty())
    return out;
  DataStore store(folder);
  // A cheap look before the picture is read: without an index there is nothing to offer.
  if (file_size(store.index_path()) < 0)
    return out;
  std::string error;
  if (store.load(&error) != 0)
    return out;
  ImageMetaData meta;
  // NaN stands for a picture without a position.
  if (meta.load_image(picture) != 0 || std::isnan(meta.latitude()) || std::isnan(meta.longitude()))
    return out;
  // Terrain and peaks are decided separately, so one may be found without the other.
  if (want_terrain && store.terrain_covers(meta.latitude(), meta.longitude()))
    out.terrain = store.mosaic_path();
  if (want_peaks && store.peaks_cover(meta.latitude(), meta.longitude()))
    out.peaks = store.peaks_path();
  if (!out.terrain.empty() && !out.peaks.empty())
    fprintf(stderr, "vardel: using the fetched elevation model %s and peaks %s\n",
            out.terrain.c_str(), out.peaks.c_str());
  else if (!out.terrain.empty())
    fprintf(stderr, "vardel: using the fetched elevation model %s\n", out.terrain.c_str());
  else if (!out.peaks.empty())
    fprintf(stderr, "vardel: using the fetched peaks %s\n", out.peaks.c_str());
  return out;
}
