// The tile index of the data files' hills and its cache file (layout in HillIndex.h).
//
// The cache folder is used only when nobody but the user can change what it holds: anyone else
// who may write to it could put a link in place of an index file, so that the index is written
// wherever the link points, or hand the program an index of their own. An index file is never
// read or written through a link, and every record read from one must be one the data file
// reader could have made (its name, height and flags) and lie, with its earth-centred position,
// in the tile that lists it, so that a damaged index never hands the program values that no data
// file could.

#include "HillStore.h"

#include "Angles.h"
#include "FileReplacement.h"
#include "Geodesy.h"
#include "HillIndex.h"
#include "Isolation.h"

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

using hill_index::Header;
using hill_index::odd_tile;
using hill_index::Record;
using hill_index::TileEntry;

namespace {

// Tolerance of the duplicate marking, radians of latitude and longitude (about 64 m north–south),
// as the panorama's.
const double duplicate_tolerance = 0.00001;

// Polar radius b, metres: the shortest radius of curvature of the ellipsoid is b²/a, but a
// horizontal distance s to a point at central angle θ ≤ 90° exceeds 0.98·b·sin(θ − 0.01) with
// room for the ellipsoid's flattening, the tilt of its normals (≤ 0.19°) and heights of ±9 km.
const double polar_radius = geodesy::equatorial_radius * (1.0 - geodesy::flattening);
const double angle_margin = 0.01; // radians, about 64 km

// How far a stored earth-centred position of a record of the odd tile may lie from the one its
// latitude, longitude and height give, metres per axis: a mathematical library of another build
// may round differently, by far less than this.
const double position_tolerance = 0.001;

// The angle between the direction of a point's earth-centred position and the direction of its
// latitude and longitude on the sphere is at most 0.19° (geocentric and geodetic latitude);
// with room for rounding, radians.
const double ecef_tilt = 0.004;

// The shortest line the data file reader takes as a record: ",," and a newline (three empty
// fields, a nameless point at 0°, 0°, 0 m), bytes. The last line may lack its newline, so a data
// file of n bytes holds at most (n + 1) / 3 records.
const uint64_t shortest_record_line = 3;

// The tile of a position, radians. A latitude that is no number in [−90°, 90°] and a longitude
// that is no number in [−360°, 360°] go to the odd tile: far beyond, a longitude reduced in
// degrees need not fall where its sine and cosine (the position every query uses) put it.
int32_t tile_key(double phi, double lam) {
  const double lat = angles::rad2deg(phi), lon = angles::rad2deg(lam);
  if (!(lat >= -90.0 && lat <= 90.0) || !(lon >= -360.0 && lon <= 360.0))
    return odd_tile;
  const int row = std::min(179, static_cast<int>(floor(lat + 90.0)));
  // From [−180°, 540°] to [0°, 360°], exactly (what fmod gives: x − 360 is exact for x ≥ 360).
  double l = lon + 180.0;
  if (l < 0)
    l += 360.0;
  else if (l >= 360.0)
    l -= 360.0;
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

bool height_in_range(double h) { return h >= Hills::lowest_height && h <= Hills::highest_height; }

// mkdir -p for the cache folder, the new folders private to the user. False, errno set, when a
// part cannot be made.
bool make_folders(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/')
      continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  return true;
}

// The cache folder `folder`, made when missing (with the folders on the way, 0700), open, when
// only the user can change what it holds: a folder itself, not a symbolic link, owned by the
// effective user, and writable by neither group nor others (the sticky bit does not help: others
// could still add a link named as an index file that is missing). Otherwise -1 with the reason in
// `problem`, and `made` false when the folder is missing and cannot be made.
int open_cache_folder(const std::string &folder, std::string *problem, bool *made) {
  *made = true;
  if (!make_folders(folder)) {
    *made = false;
    *problem = strerror(errno);
    return -1;
  }
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    const int error = errno;
    if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      *problem = "it is a symbolic link";
    else if (error == ENOTDIR)
      *problem = "it is not a folder";
    else
      *problem = strerror(error);
    return -1;
  }
  char why[80] = "";
  if (fstat(fd, &st) != 0)
    snprintf(why, sizeof why, "%s", strerror(errno));
  else if (st.st_uid != geteuid())
    snprintf(why, sizeof why, "it belongs to another user (uid %lu)",
             static_cast<unsigned long>(st.st_uid));
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    snprintf(why, sizeof why, "others may write to it (mode %04o)",
             static_cast<unsigned>(st.st_mode & 07777));
  if (why[0]) {
    close(fd);
    *problem = why;
    return -1;
  }
  return fd;
}

// Closes a descriptor at the end of its scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0)
      close(fd);
  }
};

// The name of the cache file of the data file `file` in the cache folder.
std::string cache_name(const char *file) {
  return "hills-" + hex64(hill_index::checksum(file, strlen(file))) + ".idx";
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
  std::string cache_folder, cache_path; // where the cache is, or empty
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

std::string HillStore::cache_file(const char *file) {
  const std::string folder = cache_folder();
  return folder.empty() ? "" : folder + "/" + cache_name(file);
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
             0.0f};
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

  // The isolation of each hill among the file's hills that are not duplicates.
  std::vector<IsolationPoint> iso(in.size());
  for (size_t i = 0; i < in.size(); i++)
    iso[i] = {in[i].x, in[i].y, in[i].z, in[i].height, (in[i].flags & HILL_DUPLICATE) == 0};
  const std::vector<float> isolation = hill_isolation(iso);
  for (size_t i = 0; i < in.size(); i++)
    in[i].isolation = isolation[i];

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

// Writes the cache `cache` in the folder `folder` for the data file `path` (described by `st`)
// with its tiles (each with the checksum of its records and names, computed here), records and
// names. The folder is checked again as load() checks it, and a symbolic link named as the cache
// is removed, not followed, so the index replaces the link itself. Reports and returns 1 on
// failure.
int write_cache(const std::string &path, const std::vector<TileEntry> &tiles_read,
                const std::vector<Record> &records, const std::string &names,
                const std::string &folder, const std::string &cache, const struct stat &st) {
  std::string problem;
  bool made;
  const Descriptor dir{open_cache_folder(folder, &problem, &made)};
  if (dir.fd < 0) {
    fprintf(stderr,
            made ? "vardel: not using the cache folder %s: %s\n"
                 : "vardel: cannot make the cache folder %s: %s\n",
            folder.c_str(), problem.c_str());
    return 1;
  }
  if (faccessat(dir.fd, ".", W_OK, AT_EACCESS) != 0) {
    fprintf(stderr, "vardel: cannot write the hill index in %s: %s\n", folder.c_str(),
            strerror(errno));
    return 1;
  }
  const std::string name = cache.substr(cache.rfind('/') + 1);
  struct stat ls;
  if (fstatat(dir.fd, name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode) &&
      unlinkat(dir.fd, name.c_str(), 0) != 0) {
    fprintf(stderr, "vardel: cannot write the hill index %s: %s\n", cache.c_str(), strerror(errno));
    return 1;
  }

  std::vector<TileEntry> tiles = tiles_read;
  for (TileEntry &t : tiles)
    t.checksum =
        hill_index::tile_checksum(records.data() + t.first, t.count, names.data() + t.names_begin,
                                  t.names_end - t.names_begin);
  Header h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, hill_index::magic, sizeof h.magic);
  h.byte_order = hill_index::byte_order_mark;
  h.version = hill_index::version;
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
  h.checksum = hill_index::header_checksum(h, path.data(), path.size(), tiles.data(), tiles.size());

  FileReplacement out(cache.c_str());
  if (out.create() != 0) {
    fprintf(stderr, "vardel: cannot write the hill index %s\n", cache.c_str());
    return 1;
  }
  if (out.write(&h, sizeof h) != 0 || out.write(path.data(), path.size()) != 0 ||
      out.write(tiles.data(), tiles.size() * sizeof(TileEntry)) != 0 ||
      out.write(records.data(), records.size() * sizeof(Record)) != 0 ||
      out.write(names.data(), names.size()) != 0) {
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

// Opens the cache `name` in the open cache folder `dir` of the data file `path` (described by
// `st`) into `f`: header, path and tile table checked, the counts against the sizes of the cache
// and of the data file, so that a damaged header cannot ask for absurd amounts of memory. Empty
// on success, else why the cache cannot be used ("missing" when there is none).
std::string open_cache(HillStore::File &f, int dir, const std::string &name,
                       const std::string &path, const struct stat &st) {
  // Without following a link; without waiting for a writer, should it be a FIFO.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? "missing" : errno == ELOOP ? "it is a symbolic link" : strerror(errno);
  struct stat cs;
  Header h;
  auto fail = [fd](const char *why) {
    close(fd);
    return std::string(why);
  };
  if (fstat(fd, &cs) != 0 || !S_ISREG(cs.st_mode))
    return fail("it is not a regular file");
  if (!read_at(fd, &h, sizeof h, 0))
    return fail("it is truncated");
  if (memcmp(h.magic, hill_index::magic, sizeof h.magic) != 0)
    return fail("it is not a hill index");
  if (h.byte_order != hill_index::byte_order_mark || h.version != hill_index::version ||
      h.record_size != sizeof(Record) || h.tile_size != sizeof(TileEntry))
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
  // Every record comes from a line of the data file, every name with its NUL from the bytes of
  // one (it takes the place of a comma), and every tile holds a record; the names' offsets are
  // 32 bits.
  const uint64_t fixed = sizeof h + h.path_length;
  if (h.hill_count > (h.data_size + 1) / shortest_record_line || h.names_size > h.data_size ||
      h.names_size < h.hill_count || h.names_size > (uint64_t{1} << 32) ||
      h.tile_count > h.hill_count || h.tile_count > uint64_t{hill_index::plain_tiles} + 1 ||
      h.file_size !=
          fixed + h.tile_count * sizeof(TileEntry) + h.hill_count * sizeof(Record) + h.names_size)
    return fail("it is damaged");
  if (static_cast<uint64_t>(cs.st_size) != h.file_size)
    return fail("it is truncated");
  std::vector<TileEntry> tiles(h.tile_count);
  if (!read_at(fd, tiles.data(), tiles.size() * sizeof(TileEntry), fixed))
    return fail("it is truncated");
  if (hill_index::header_checksum(h, stored.data(), stored.size(), tiles.data(), tiles.size()) !=
      h.checksum)
    return fail("it is damaged");
  // The tiles as read_text makes them: in ascending order of their keys, each key a tile's or
  // the odd tile's, covering the records and names in order (so every later read stays inside),
  // each with at least one record and a name with its NUL per record, and a highest height the
  // data file reader accepts.
  int64_t previous_key = -1;
  uint64_t next = 0, next_name = 0;
  for (const TileEntry &t : tiles) {
    const bool key_ok =
        (t.key >= 0 && t.key < hill_index::plain_tiles) || t.key == hill_index::odd_tile;
    if (!key_ok || t.key <= previous_key || t.count == 0 || t.count > h.hill_count - next ||
        t.first != next || t.names_begin != next_name || t.names_end < t.names_begin ||
        t.names_end > h.names_size || t.names_end - t.names_begin < t.count ||
        t.names_end - t.names_begin > uint64_t{t.count} * (hill_index::longest_name + 1) ||
        !height_in_range(t.max_height))
      return fail("it is damaged");
    previous_key = t.key;
    next += t.count;
    next_name = t.names_end;
  }
  if (next != h.hill_count || next_name != h.names_size)
    return fail("it is damaged");

  f.tiles = std::move(tiles);
  f.hill_count = h.hill_count;
  f.cache_fd = fd;
  f.records_offset = fixed + h.tile_count * sizeof(TileEntry);
  f.names_offset = f.records_offset + h.hill_count * sizeof(Record);
  return "";
}

// Where the earth-centred positions of the records of a plain tile lie: in a cone around the
// direction of its centre, and between two distances from the earth's centre (those of the
// ellipsoid's surface over the tile's latitudes, less the lowest height and plus the highest the
// data file reader accepts, with 1 m for rounding).
struct TileSpace {
  geodesy::Vector centre;     // unit vector
  double reach;               // cosine of the cone's half angle
  double nearest2, farthest2; // squares of the distances, metres²
};

TileSpace tile_space(const HillStore::File &f, size_t t) {
  const double lat0 = f.tiles[t].key / 360 - 90.0, lat1 = lat0 + 1.0; // degrees
  // The ellipsoid's distance from the centre shrinks from the equator to the poles.
  auto surface = [](double lat) {
    const geodesy::Vector v = geodesy::ecef({angles::deg2rad(lat), 0, 0});
    return std::hypot(v.x, v.z);
  };
  const double equatorward = lat0 <= 0 && lat1 >= 0 ? 0 : std::min(fabs(lat0), fabs(lat1));
  const double poleward = std::max(fabs(lat0), fabs(lat1));
  const double nearest = surface(poleward) + Hills::lowest_height - 1.0;
  const double farthest = surface(equatorward) + Hills::highest_height + 1.0;
  return {f.centre[t], cos(f.radius[t] + ecef_tilt), nearest * nearest, farthest * farthest};
}

// Whether `r` of the tile `key` (its space `space` when plain), its name the `length` bytes at
// `name` followed by a NUL, is a record read_text could have made: a name the data file reader
// hands over (no NUL, comma or newline in it, at most longest_name bytes), a height it accepts,
// the position in the tile that lists it, an earth-centred position in the tile's space (in the
// odd tile: the one of its position and height), and flags it sets. Checking where the position
// lies, not recomputing it, spares the sines and cosines that the index is kept to spare.
bool sound_record(const Record &r, int32_t key, const TileSpace &space, const char *name,
                  uint32_t length) {
  // strcspn stops at a NUL too, so it finds `length` only for a name free of all three.
  if (length > hill_index::longest_name || name[length] != '\0' || strcspn(name, ",\n") != length)
    return false;
  if (!height_in_range(r.height) || tile_key(r.phi, r.lam) != key ||
      (r.flags & ~uint32_t{HILL_DUPLICATE}) != 0 || !(r.isolation >= 0.0f))
    return false;
  if (key == odd_tile) {
    const geodesy::Vector v = geodesy::ecef({r.phi, r.lam, r.height});
    auto same = [](double stored, double computed) {
      return std::isnan(computed) ? std::isnan(stored)
                                  : std::fabs(stored - computed) <= position_tolerance;
    };
    return same(r.x, v.x) && same(r.y, v.y) && same(r.z, v.z);
  }
  const double d2 = r.x * r.x + r.y * r.y + r.z * r.z;
  const geodesy::Vector &c = space.centre;
  return d2 >= space.nearest2 && d2 <= space.farthest2 &&
         r.x * c.x + r.y * c.y + r.z * c.z >= sqrt(d2) * space.reach;
}

} // namespace

int HillStore::load(const char *file) {
  std::unique_ptr<File> f(new File);
  f->path = file;
  struct stat st;
  const bool indexed = stat(file, &st) == 0 && S_ISREG(st.st_mode) &&
                       static_cast<size_t>(st.st_size) >= cache_min_bytes;
  // A smaller file's index is only made where the folder is there or can be made and may be
  // written: its text is read quickly enough that a cache that cannot be made is not worth a
  // message on every start. A folder that somebody else may change is never used, and said
  // for every file, as only the user can set it right.
  const bool quiet = indexed && static_cast<size_t>(st.st_size) < cache_quiet_bytes;
  const std::string folder = indexed ? cache_folder() : "";
  Descriptor dir{-1};
  if (!folder.empty()) {
    std::string problem;
    bool made;
    dir.fd = open_cache_folder(folder, &problem, &made);
    if (dir.fd < 0 && made)
      fprintf(stderr, "vardel: not using the cache folder %s: %s\n", folder.c_str(),
              problem.c_str());
    else if (dir.fd < 0 && !quiet)
      fprintf(stderr, "vardel: cannot make the cache folder %s: %s\n", folder.c_str(),
              problem.c_str());
    else if (dir.fd >= 0 && quiet && faccessat(dir.fd, ".", W_OK, AT_EACCESS) != 0) {
      close(dir.fd);
      dir.fd = -1;
    }
  }
  std::string cache;
  if (dir.fd >= 0) {
    const std::string name = cache_name(file);
    cache = folder + "/" + name;
    f->cache_folder = folder;
    f->cache_path = cache;
    const std::string why = open_cache(*f, dir.fd, name, f->path, st);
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
  if (!cache.empty())
    write_cache(f->path, f->tiles, f->records, f->names, folder, cache, st);
  f->set_geometry();
  files_.push_back(std::move(f));
  return 0;
}

bool HillStore::make_tile(File &f, size_t t) {
  if (f.is_made[t])
    return true;
  const TileEntry tile = f.tiles[t];
  std::vector<Record> own;
  std::string own_names;
  const Record *records = nullptr;
  const char *names = nullptr; // the names from offset names_from of the names section on
  uint64_t names_from = 0;
  if (f.cache_fd >= 0) {
    // The sizes were checked against the data file's when the cache was opened.
    own.resize(tile.count);
    own_names.resize(tile.names_end - tile.names_begin);
    bool good =
        read_at(f.cache_fd, own.data(), own.size() * sizeof(Record),
                f.records_offset + tile.first * sizeof(Record)) &&
        read_at(f.cache_fd, &own_names[0], own_names.size(), f.names_offset + tile.names_begin) &&
        hill_index::tile_checksum(own.data(), own.size(), own_names.data(), own_names.size()) ==
            tile.checksum;
    // The names follow one another in record order, each inside the tile's names with its NUL,
    // and the tile's highest height is its records' highest.
    uint64_t next_name = tile.names_begin;
    double highest = -HUGE_VAL;
    const TileSpace space = tile.key == odd_tile ? TileSpace{} : tile_space(f, t);
    for (size_t i = 0; good && i < own.size(); i++) {
      const Record &r = own[i];
      good = r.name_offset == next_name && uint64_t{r.name_length} < tile.names_end - next_name &&
             sound_record(r, tile.key, space, own_names.data() + (next_name - tile.names_begin),
                          r.name_length);
      next_name += uint64_t{r.name_length} + 1;
      highest = std::max(highest, r.height);
    }
    good = good && next_name == tile.names_end && highest == tile.max_height;
    if (!good) {
      // The cache no longer holds what its tile table promises: the text is read again, the
      // cache made again, and the tiles not yet made come from the text from now on.
      fprintf(stderr, "vardel: rebuilding the hill index %s: it is damaged\n",
              f.cache_path.c_str());
      close(f.cache_fd);
      f.cache_fd = -1;
      std::vector<TileEntry> tiles;
      if (read_text(f.path.c_str(), &f.records, &f.names, &tiles) != 0) {
        // Nothing more to make: the file can no longer be read (read_text said why). The
        // tiles not made stay empty.
        f.is_made.assign(f.tiles.size(), true);
        f.hill_count = 0;
        for (const std::vector<Hill *> &list : f.made)
          f.hill_count += list.size();
        return true;
      }
      struct stat st;
      if (stat(f.path.c_str(), &st) == 0)
        write_cache(f.path, tiles, f.records, f.names, f.cache_folder, f.cache_path, st);
      // Keep the hills already made (callers may hold them) where the new table has a tile of
      // the same key and count.
      std::vector<std::vector<Hill *>> made(tiles.size());
      std::vector<bool> is_made(tiles.size(), false);
      for (size_t n = 0; n < tiles.size(); n++)
        for (size_t o = 0; o < f.tiles.size(); o++)
          if (f.is_made[o] && f.tiles[o].key == tiles[n].key &&
              f.made[o].size() == tiles[n].count) {
            made[n] = f.made[o];
            is_made[n] = true;
          }
      f.tiles = tiles;
      f.hill_count = f.records.size();
      f.set_geometry();
      f.made = made;
      f.is_made = is_made;
      return false;
    }
    records = own.data();
    names = own_names.data();
    names_from = tile.names_begin;
  } else {
    records = f.records.data() + tile.first;
    names = f.names.data();
  }
  std::vector<Hill *> &list = f.made[t];
  list.reserve(tile.count);
  for (uint32_t i = 0; i < tile.count; i++) {
    const Record &r = records[i];
    hills_.emplace_back(names + (r.name_offset - names_from), r.phi, r.lam, r.height, r.x, r.y,
                        r.z);
    Hill *h = &hills_.back();
    h->flags = static_cast<int>(r.flags & HILL_DUPLICATE);
    h->isolation = r.isolation;
    list.push_back(h);
  }
  f.is_made[t] = true;
  return true;
}

// Each query goes over the tiles of a file once; a tile found damaged on the way makes the file
// read anew with another tile table (make_tile false), and the file's part of the answer is
// gathered again, from the text, which cannot fail in that way.

void HillStore::candidates(double phi, double lam, double ratio, std::vector<Hill *> *out) {
  const geodesy::Vector v = unit(phi, lam);
  const bool every = !(ratio > 0);
  for (auto &fp : files_) {
    File &f = *fp;
    const size_t start = out->size();
    for (bool done = false; !done;) {
      out->resize(start);
      done = true;
      for (size_t t = 0; done && t < f.tiles.size(); t++) {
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
        done = make_tile(f, t);
        if (done)
          out->insert(out->end(), f.made[t].begin(), f.made[t].end());
      }
    }
  }
}

void HillStore::all(std::vector<Hill *> *out) {
  for (auto &fp : files_) {
    File &f = *fp;
    const size_t start = out->size();
    for (bool done = false; !done;) {
      out->resize(start);
      done = true;
      for (size_t t = 0; done && t < f.tiles.size(); t++) {
        done = make_tile(f, t);
        if (done)
          out->insert(out->end(), f.made[t].begin(), f.made[t].end());
      }
    }
  }
}

void HillStore::find(const char *name, std::vector<Hill *> *out) {
  const size_t length = strlen(name);
  for (auto &fp : files_) {
    File &f = *fp;
    const size_t start = out->size();
    for (bool done = false; !done;) {
      out->resize(start);
      done = true;
      // The names section of a cached file is read once here; a tile is made only when it
      // holds the name.
      std::string cached;
      if (f.cache_fd >= 0 && !f.tiles.empty()) {
        cached.resize(f.tiles.back().names_end);
        if (!read_at(f.cache_fd, &cached[0], cached.size(), f.names_offset))
          cached.clear();
      }
      const std::string &names = f.cache_fd >= 0 ? cached : f.names;
      for (size_t t = 0; done && t < f.tiles.size(); t++) {
        bool holds = f.is_made[t] || names.empty();
        const size_t end = std::min<size_t>(f.tiles[t].names_end, names.size());
        for (size_t p = f.tiles[t].names_begin; !holds && p < end;) {
          const size_t l = strnlen(names.data() + p, end - p);
          holds = l == length && memcmp(names.data() + p, name, length) == 0;
          p += l + 1;
        }
        if (!holds)
          continue;
        done = make_tile(f, t);
        if (done)
          for (Hill *h : f.made[t])
            if (strcmp(h->name, name) == 0)
              out->push_back(h);
      }
    }
  }
}
