// The tile index of the data files' hills and its cache file.
//
// Cache file layout (native byte order; the header names the order, the version and the record
// size, so a file from another build or machine is recognised and made again):
//   header     struct CacheHeader
//   path       the data file's path as given to load(), path_length bytes
//   tiles      tile_count × struct TileEntry, by file order of the tiles
//   records    hill_count × struct Record, tile after tile
//   names      the names, each followed by NUL, tile after tile
// The header's checksum covers the header (checksum field 0), the path and the tile table; each
// tile's checksum covers its records and its names.

#include "HillStore.h"

#include "Angles.h"
#include "FileReplacement.h"
#include "Geodesy.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Tolerance of the duplicate marking, radians of latitude and longitude (about 64 m north–south),
// as the panorama's.
const double duplicate_tolerance = 0.00001;

// The tile of the records whose position is not a plain latitude and longitude.
const int32_t odd_tile = INT32_MAX;

// Polar radius b, metres: the shortest radius of curvature of the ellipsoid is b²/a, but a
// horizontal distance s to a point at central angle θ ≤ 90° exceeds 0.98·b·sin(θ − 0.01) with
// room for the ellipsoid's flattening, the tilt of its normals (≤ 0.19°) and heights of ±9 km.
const double polar_radius = geodesy::equatorial_radius * (1.0 - geodesy::flattening);
const double angle_margin = 0.01; // radians, about 64 km

struct Record {
  double phi, lam, height; // radians, radians, metres
  double x, y, z;          // earth-centred position, metres
  uint32_t name_offset;    // into the names section
  uint32_t name_length;    // without the NUL
  uint32_t flags;          // HILL_DUPLICATE or 0
  uint32_t reserved;
};
static_assert(sizeof(Record) == 64, "cache records are 64 bytes");

struct TileEntry {
  int32_t key; // latitude row · 360 + longitude column, or odd_tile
  uint32_t count;
  uint64_t first;       // first record
  uint64_t names_begin; // its names: [names_begin, names_end) of the names section
  uint64_t names_end;
  double max_height; // metres, the highest of its records
  uint64_t checksum; // of its records and names
};
static_assert(sizeof(TileEntry) == 48, "cache tile entries are 48 bytes");

struct CacheHeader {
  char magic[8];       // "VDLHILLS"
  uint32_t byte_order; // 0x01020304 as written
  uint32_t version;
  uint32_t record_size;
  uint32_t tile_size;
  uint64_t data_size; // the data file's size, bytes
  int64_t data_mtime_sec, data_mtime_nsec;
  uint64_t hill_count, tile_count, path_length, names_size;
  uint64_t file_size; // of the cache file
  uint64_t checksum;
};
const char cache_magic[8] = {'V', 'D', 'L', 'H', 'I', 'L', 'L', 'S'};
const uint32_t cache_version = 1;

// A 64-bit checksum over bytes: 8 bytes at a time, each word multiplied into the state and
// folded (the mixing of SplitMix64), the tail padded with zeros. Not cryptographic: it tells a
// damaged or truncated file from a good one.
uint64_t checksum(const void *data, size_t n, uint64_t h = 0x9e3779b97f4a7c15ULL) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  auto mix = [](uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = mix(h ^ w) + 0x9e3779b97f4a7c15ULL;
  }
  uint64_t w = 0;
  memcpy(&w, p, n);
  return mix(h ^ w ^ (static_cast<uint64_t>(n) << 56));
}

int32_t tile_key(double phi, double lam) {
  const double lat = angles::rad2deg(phi), lon = angles::rad2deg(lam);
  if (!(lat >= -90.0 && lat <= 90.0) || !std::isfinite(lon))
    return odd_tile;
  const int row = std::min(179, static_cast<int>(floor(lat + 90.0)));
  double l = fmod(lon + 180.0, 360.0);
  if (l < 0)
    l += 360.0;
  const int column = std::min(359, static_cast<int>(floor(l)));
  return row * 360 + column;
}

// Unit vector of a latitude and longitude on the sphere, radians.
geodesy::Vector unit(double phi, double lam) {
  return {cos(phi) * cos(lam), cos(phi) * sin(lam), sin(phi)};
}

double angle_between(const geodesy::Vector &a, const geodesy::Vector &b) {
  const double c = a.x * b.x + a.y * b.y + a.z * b.z;
  return acos(std::max(-1.0, std::min(1.0, c)));
}

std::string hex64(uint64_t v) {
  char s[17];
  snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
  return s;
}

// Full reads and writes at an offset; false on an error or a short read.
bool read_at(int fd, void *buf, size_t n, uint64_t offset) {
  char *p = static_cast<char *>(buf);
  while (n > 0) {
    const ssize_t r = pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

bool write_all(int fd, const void *buf, size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    const ssize_t r = write(fd, p, n);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// mkdir -p for the cache folder, the new folders private to the user.
bool make_folders(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/')
      continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// One data file: its tiles, the hills made of them, and where their records come from (the
// cache file, read tile by tile, or the records read from the text, kept in memory).
struct HillStore::File {
  std::string path;
  std::vector<TileEntry> tiles;
  std::vector<geodesy::Vector> centre; // unit vector of each tile's centre
  std::vector<double> radius;          // radians from the centre to its farthest corner
  std::vector<std::vector<Hill *>> made;
  std::vector<bool> is_made;
  uint64_t hill_count = 0;

  // Source: the cache file, or the text's records.
  int cache_fd = -1;
  std::string cache_path;
  uint64_t records_offset = 0, names_offset = 0;
  std::vector<Record> records;
  std::string names;

  ~File() {
    if (cache_fd >= 0)
      close(cache_fd);
  }

  void set_geometry() {
    centre.resize(tiles.size());
    radius.resize(tiles.size());
    for (size_t t = 0; t < tiles.size(); t++) {
      if (tiles[t].key == odd_tile) {
        centre[t] = {0, 0, 0};
        radius[t] = HUGE_VAL;
        continue;
      }
      const double lat0 = tiles[t].key / 360 - 90.0, lon0 = tiles[t].key % 360 - 180.0;
      const geodesy::Vector c = unit(angles::deg2rad(lat0 + 0.5), angles::deg2rad(lon0 + 0.5));
      double r = 0;
      for (double dlat : {0.0, 1.0})
        for (double dlon : {0.0, 1.0})
          r = std::max(r, angle_between(
                              c, unit(angles::deg2rad(lat0 + dlat), angles::deg2rad(lon0 + dlon))));
      centre[t] = c;
      radius[t] = r;
    }
    made.assign(tiles.size(), {});
    is_made.assign(tiles.size(), false);
  }
};

HillStore::HillStore() = default;
HillStore::~HillStore() = default;

size_t HillStore::size() const {
  size_t n = 0;
  for (const auto &f : files_)
    n += f->hill_count;
  return n;
}

std::string HillStore::cache_folder() {
  const char *xdg = getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/')
    return std::string(xdg) + "/vardel";
  const char *home = getenv("HOME");
  if (home && home[0] == '/')
    return std::string(home) + "/.cache/vardel";
  return "";
}

namespace {

// Reads the text of `file` into records in tile order with their names, the duplicates marked;
// the tiles without their checksums.
int read_text(const char *file, std::vector<Record> *records, std::string *names,
              std::vector<TileEntry> *tiles) {
  std::vector<Record> in;
  std::string in_names;
  // Room for the records of lines of 32 bytes and names of half the file (the shipped data
  // file's lines have 41 bytes on average), so that the vectors seldom grow and copy while the
  // text is read.
  struct stat st;
  if (stat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    in.reserve(static_cast<size_t>(st.st_size) / 32);
    in_names.reserve(static_cast<size_t>(st.st_size) / 2);
  }
  const int ret = read_hill_records(file, [&](const char *name, double phi, double lam, double h) {
    const geodesy::Vector v = geodesy::ecef({phi, lam, h});
    Record r{phi,
             lam,
             h,
             v.x,
             v.y,
             v.z,
             static_cast<uint32_t>(in_names.size()),
             static_cast<uint32_t>(strlen(name)),
             0,
             0};
    in_names.append(name);
    in_names.push_back('\0');
    in.push_back(r);
  });
  if (ret != 0)
    return ret;

  // Duplicates by descending latitude, equal latitudes in file order; NaN latitudes last, as
  // they compare with nothing.
  std::vector<uint32_t> by_phi(in.size());
  for (size_t i = 0; i < in.size(); i++)
    by_phi[i] = static_cast<uint32_t>(i);
  auto nan_last = std::stable_partition(by_phi.begin(), by_phi.end(),
                                        [&](uint32_t i) { return !std::isnan(in[i].phi); });
  std::stable_sort(by_phi.begin(), nan_last,
                   [&](uint32_t a, uint32_t b) { return in[a].phi > in[b].phi; });
  std::vector<HillPosition> pos(in.size());
  for (size_t k = 0; k < in.size(); k++) {
    const Record &r = in[by_phi[k]];
    pos[k] = {r.phi, r.lam, r.height, 0};
  }
  mark_duplicate_positions(pos.data(), static_cast<int>(pos.size()), duplicate_tolerance);
  for (size_t k = 0; k < in.size(); k++)
    in[by_phi[k]].flags = static_cast<uint32_t>(pos[k].flags);

  // Tiles in order of their key, the records of a tile in file order.
  std::vector<uint32_t> order(in.size());
  std::vector<int32_t> key(in.size());
  for (size_t i = 0; i < in.size(); i++) {
    order[i] = static_cast<uint32_t>(i);
    key[i] = tile_key(in[i].phi, in[i].lam);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
  records->clear();
  names->clear();
  tiles->clear();
  records->reserve(in.size());
  names->reserve(in_names.size());
  for (size_t k = 0; k < order.size(); k++) {
    Record r = in[order[k]];
    const int32_t kk = key[order[k]];
    if (tiles->empty() || tiles->back().key != kk) {
      if (!tiles->empty())
        tiles->back().names_end = names->size();
      tiles->push_back({kk, 0, k, names->size(), 0, -HUGE_VAL, 0});
    }
    TileEntry &t = tiles->back();
    t.count++;
    t.max_height = std::max(t.max_height, r.height);
    const char *name = in_names.data() + r.name_offset;
    r.name_offset = static_cast<uint32_t>(names->size());
    names->append(name, r.name_length + 1);
    records->push_back(r);
  }
  if (!tiles->empty())
    tiles->back().names_end = names->size();
  // The tiles' checksums are left 0: only a cache file holds them (write_cache).
  return 0;
}

uint64_t header_checksum(CacheHeader h, const std::string &path,
                         const std::vector<TileEntry> &tiles) {
  h.checksum = 0;
  uint64_t c = checksum(&h, sizeof h);
  c = checksum(path.data(), path.size(), c);
  return checksum(tiles.data(), tiles.size() * sizeof(TileEntry), c);
}

// Writes the cache `cache` of the data file `path` (described by `st`) with its tiles (each with
// the checksum of its records and names, computed here), records and names. Reports and returns
// 1 on failure.
int write_cache(const std::string &path, const std::vector<TileEntry> &tiles_read,
                const std::vector<Record> &records, const std::string &names,
                const std::string &cache, const struct stat &st) {
  std::vector<TileEntry> tiles = tiles_read;
  for (TileEntry &t : tiles)
    t.checksum = checksum(names.data() + t.names_begin, t.names_end - t.names_begin,
                          checksum(records.data() + t.first, t.count * sizeof(Record)));
  CacheHeader h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, cache_magic, sizeof h.magic);
  h.byte_order = 0x01020304;
  h.version = cache_version;
  h.record_size = sizeof(Record);
  h.tile_size = sizeof(TileEntry);
  h.data_size = static_cast<uint64_t>(st.st_size);
  h.data_mtime_sec = st.st_mtim.tv_sec;
  h.data_mtime_nsec = st.st_mtim.tv_nsec;
  h.hill_count = records.size();
  h.tile_count = tiles.size();
  h.path_length = path.size();
  h.names_size = names.size();
  h.file_size = sizeof h + path.size() + tiles.size() * sizeof(TileEntry) +
                records.size() * sizeof(Record) + names.size();
  h.checksum = header_checksum(h, path, tiles);

  FileReplacement out(cache.c_str());
  if (out.create() != 0)
    return 1;
  if (!write_all(out.fd(), &h, sizeof h) || !write_all(out.fd(), path.data(), path.size()) ||
      !write_all(out.fd(), tiles.data(), tiles.size() * sizeof(TileEntry)) ||
      !write_all(out.fd(), records.data(), records.size() * sizeof(Record)) ||
      !write_all(out.fd(), names.data(), names.size())) {
    fprintf(stderr, "vardel: cannot write the hill index %s: %s\n", cache.c_str(), strerror(errno));
    out.abort();
    return 1;
  }
  if (out.sync() != 0 || out.commit() != 0) {
    fprintf(stderr, "vardel: cannot write the hill index %s\n", cache.c_str());
    return 1;
  }
  return 0;
}

// Opens the cache `cache` of the data file `path` (described by `st`) into `f`: header, path
// and tile table checked. Empty on success, else why the cache cannot be used ("missing" when
// there is none).
std::string open_cache(HillStore::File &f, const std::string &cache, const std::string &path,
                       const struct stat &st) {
  const int fd = open(cache.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT || errno == ENOTDIR ? "missing" : strerror(errno);
  struct stat cs;
  CacheHeader h;
  auto fail = [fd](const char *why) {
    close(fd);
    return std::string(why);
  };
  if (fstat(fd, &cs) != 0 || !S_ISREG(cs.st_mode))
    return fail("it is not a regular file");
  if (!read_at(fd, &h, sizeof h, 0))
    return fail("it is truncated");
  if (memcmp(h.magic, cache_magic, sizeof h.magic) != 0)
    return fail("it is not a hill index");
  if (h.byte_order != 0x01020304 || h.version != cache_version || h.record_size != sizeof(Record) ||
      h.tile_size != sizeof(TileEntry))
    return fail("it was written by another version");
  if (h.path_length != path.size())
    return fail("it belongs to another data file");
  std::string stored(path.size(), '\0');
  if (!read_at(fd, &stored[0], stored.size(), sizeof h))
    return fail("it is truncated");
  if (stored != path)
    return fail("it belongs to another data file");
  if (h.data_size != static_cast<uint64_t>(st.st_size) || h.data_mtime_sec != st.st_mtim.tv_sec ||
      h.data_mtime_nsec != st.st_mtim.tv_nsec)
    return fail("the data file has changed");
  // Sizes before any allocation, so a damaged header cannot ask for absurd amounts of memory.
  const uint64_t fixed = sizeof h + h.path_length;
  if (h.tile_count > 200000 || h.hill_count > (uint64_t{1} << 32) ||
      h.names_size > (uint64_t{1} << 32) ||
      h.file_size !=
          fixed + h.tile_count * sizeof(TileEntry) + h.hill_count * sizeof(Record) + h.names_size)
    return fail("it is damaged");
  if (static_cast<uint64_t>(cs.st_size) != h.file_size)
    return fail("it is truncated");
  std::vector<TileEntry> tiles(h.tile_count);
  if (!read_at(fd, tiles.data(), tiles.size() * sizeof(TileEntry), fixed))
    return fail("it is truncated");
  if (header_checksum(h, stored, tiles) != h.checksum)
    return fail("it is damaged");
  // The tiles must cover the records and names in order, so every later read stays inside.
  uint64_t next = 0, next_name = 0;
  for (const TileEntry &t : tiles) {
    if (t.first != next || t.count == 0 || t.names_begin != next_name ||
        t.names_end < t.names_begin || t.names_end > h.names_size)
      return fail("it is damaged");
    next += t.count;
    next_name = t.names_end;
  }
  if (next != h.hill_count || next_name != h.names_size)
    return fail("it is damaged");

  f.tiles = std::move(tiles);
  f.hill_count = h.hill_count;
  f.cache_fd = fd;
  f.cache_path = cache;
  f.records_offset = fixed + h.tile_count * sizeof(TileEntry);
  f.names_offset = f.records_offset + h.hill_count * sizeof(Record);
  return "";
}

} // namespace

int HillStore::load(const char *file) {
  std::unique_ptr<File> f(new File);
  f->path = file;
  struct stat st;
  const bool indexed = stat(file, &st) == 0 && S_ISREG(st.st_mode) &&
                       static_cast<size_t>(st.st_size) >= cache_min_bytes;
  std::string folder = indexed ? cache_folder() : "";
  // A smaller file's index is only made where the folder can be written: its text is read
  // quickly enough that a cache that cannot be made is not worth a message on every start.
  if (!folder.empty() && static_cast<size_t>(st.st_size) < cache_quiet_bytes &&
      (!make_folders(folder) || access(folder.c_str(), W_OK) != 0))
    folder.clear();
  std::string cache;
  if (!folder.empty()) {
    cache = folder + "/hills-" + hex64(checksum(file, strlen(file))) + ".idx";
    const std::string why = open_cache(*f, cache, f->path, st);
    if (why.empty()) {
      f->set_geometry();
      files_.push_back(std::move(f));
      return 0;
    }
    if (why != "missing")
      fprintf(stderr, "vardel: rebuilding the hill index %s: %s\n", cache.c_str(), why.c_str());
  }
  if (read_text(file, &f->records, &f->names, &f->tiles) != 0)
    return 1;
  f->hill_count = f->records.size();
  if (!cache.empty()) {
    if (!make_folders(folder))
      fprintf(stderr, "vardel: cannot write the hill index %s: %s\n", cache.c_str(),
              strerror(errno));
    else
      write_cache(f->path, f->tiles, f->records, f->names, cache, st);
  }
  f->set_geometry();
  files_.push_back(std::move(f));
  return 0;
}

void HillStore::make_tile(File &f, size_t t) {
  if (f.is_made[t])
    return;
  const TileEntry tile = f.tiles[t];
  std::vector<Record> own;
  std::string own_names;
  const Record *records = nullptr;
  const char *names = nullptr;
  if (f.cache_fd >= 0) {
    own.resize(tile.count);
    own_names.resize(tile.names_end - tile.names_begin);
    bool good =
        read_at(f.cache_fd, own.data(), own.size() * sizeof(Record),
                f.records_offset + tile.first * sizeof(Record)) &&
        read_at(f.cache_fd, &own_names[0], own_names.size(), f.names_offset + tile.names_begin) &&
        checksum(own_names.data(), own_names.size(),
                 checksum(own.data(), own.size() * sizeof(Record))) == tile.checksum;
    // Each name must lie inside the tile's names and end there with its NUL.
    for (size_t i = 0; good && i < own.size(); i++) {
      const Record &r = own[i];
      good = r.name_offset >= tile.names_begin &&
             uint64_t{r.name_offset} + r.name_length < tile.names_end &&
             own_names[r.name_offset - tile.names_begin + r.name_length] == '\0';
    }
    if (!good) {
      // The cache no longer holds what its tile table promises: the text is read again, the
      // cache made again, and the tiles not yet made come from the text from now on.
      fprintf(stderr, "vardel: rebuilding the hill index %s: it is damaged\n",
              f.cache_path.c_str());
      close(f.cache_fd);
      f.cache_fd = -1;
      std::vector<TileEntry> tiles;
      if (read_text(f.path.c_str(), &f.records, &f.names, &tiles) != 0) {
        f.is_made[t] = true; // nothing to make: the file can no longer be read
        return;
      }
      struct stat st;
      if (stat(f.path.c_str(), &st) == 0)
        write_cache(f.path, tiles, f.records, f.names, f.cache_path, st);
      // Keep the hills already made, matched to the new table by tile key.
      std::vector<std::vector<Hill *>> made(tiles.size());
      std::vector<bool> is_made(tiles.size(), false);
      size_t again = tiles.size();
      for (size_t n = 0; n < tiles.size(); n++) {
        for (size_t o = 0; o < f.tiles.size(); o++)
          if (f.is_made[o] && f.tiles[o].key == tiles[n].key) {
            made[n] = f.made[o];
            is_made[n] = true;
          }
        if (tiles[n].key == tile.key)
          again = n;
      }
      f.tiles = tiles;
      f.hill_count = f.records.size();
      f.set_geometry();
      f.made = made;
      f.is_made = is_made;
      if (again < tiles.size())
        make_tile(f, again);
      return;
    }
    records = own.data();
    names = own_names.data() - tile.names_begin;
  } else {
    records = f.records.data() + tile.first;
    names = f.names.data();
  }
  std::vector<Hill *> &list = f.made[t];
  list.reserve(tile.count);
  for (uint32_t i = 0; i < tile.count; i++) {
    const Record &r = records[i];
    hills_.emplace_back(names + r.name_offset, r.phi, r.lam, r.height, r.x, r.y, r.z);
    Hill *h = &hills_.back();
    h->flags = static_cast<int>(r.flags & HILL_DUPLICATE);
    list.push_back(h);
  }
  f.is_made[t] = true;
}

void HillStore::candidates(double phi, double lam, double ratio, std::vector<Hill *> *out) {
  const geodesy::Vector v = unit(phi, lam);
  const bool every = !(ratio > 0);
  for (auto &fp : files_) {
    File &f = *fp;
    for (size_t t = 0; t < f.tiles.size(); t++) {
      bool take = f.tiles[t].key == odd_tile || std::isnan(phi) || std::isnan(lam);
      if (!take) {
        const double theta = angle_between(v, f.centre[t]) - f.radius[t] - angle_margin;
        if (theta > angles::pi / 2)
          take = false; // beyond a quarter of the earth: below the horizon by far
        else if (every || theta <= 0)
          take = true;
        else
          take = f.tiles[t].max_height > ratio * 0.98 * polar_radius * sin(theta);
      }
      if (!take)
        continue;
      make_tile(f, t);
      if (t < f.made.size())
        out->insert(out->end(), f.made[t].begin(), f.made[t].end());
    }
  }
}

void HillStore::all(std::vector<Hill *> *out) {
  for (auto &fp : files_) {
    File &f = *fp;
    for (size_t t = 0; t < f.tiles.size(); t++) {
      make_tile(f, t);
      if (t < f.made.size())
        out->insert(out->end(), f.made[t].begin(), f.made[t].end());
    }
  }
}

void HillStore::find(const char *name, std::vector<Hill *> *out) {
  const size_t length = strlen(name);
  for (auto &fp : files_) {
    File &f = *fp;
    // The names section of a cached file is read once here; a tile is made only when it holds
    // the name.
    std::string cached;
    if (f.cache_fd >= 0 && !f.tiles.empty()) {
      cached.resize(f.tiles.back().names_end);
      if (!read_at(f.cache_fd, &cached[0], cached.size(), f.names_offset))
        cached.clear();
    }
    const std::string &names = f.cache_fd >= 0 ? cached : f.names;
    for (size_t t = 0; t < f.tiles.size(); t++) {
      bool holds = f.is_made[t] || names.empty();
      const size_t end = std::min<size_t>(f.tiles[t].names_end, names.size());
      for (size_t p = f.tiles[t].names_begin; !holds && p < end;) {
        const size_t l = strnlen(names.data() + p, end - p);
        holds = l == length && memcmp(names.data() + p, name, length) == 0;
        p += l + 1;
      }
      if (!holds)
        continue;
      make_tile(f, t);
      if (t < f.made.size())
        for (Hill *h : f.made[t])
          if (strcmp(h->name, name) == 0)
            out->push_back(h);
    }
  }
}
