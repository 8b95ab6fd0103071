// The layout of the hill index file HillStore keeps for a data file, and its checksums: shared by
// HillStore, which writes and reads the file, and by its tests and fuzz target, which make altered
// index files whose checksums are right, so that the checks behind the checksums are reached.
//
// Layout (native byte order; the header names the order, the version and the sizes of the
// records, so a file from another build or machine is recognised and made again):
//   header     struct Header
//   path       the data file's path as given to HillStore::load, path_length bytes
//   tiles      tile_count × struct TileEntry, in ascending order of their keys
//   records    hill_count × struct Record, tile after tile
//   names      the names, each followed by NUL, record after record
// The header's checksum covers the header (checksum field 0), the path and the tile table; each
// tile's checksum covers its records and its names.

#ifndef VARDEL_HILLINDEX_H
#define VARDEL_HILLINDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace hill_index {

struct Record {
  double phi, lam, height; // radians, radians, metres
  double x, y, z;          // earth-centred position (geodesy::ecef), metres
  uint32_t name_offset;    // into the names section
  uint32_t name_length;    // without the NUL
  uint32_t flags;          // HILL_DUPLICATE or 0
  float isolation;         // metres to the nearest higher hill of the file (hill_isolation)
};
static_assert(sizeof(Record) == 64, "index records are 64 bytes");

struct TileEntry {
  int32_t key; // latitude row · 360 + longitude column, or odd_tile
  uint32_t count;
  uint64_t first;       // first record
  uint64_t names_begin; // its names: [names_begin, names_end) of the names section
  uint64_t names_end;
  double max_height; // metres, the highest of its records
  uint64_t checksum; // of its records and names
};
static_assert(sizeof(TileEntry) == 48, "index tile entries are 48 bytes");

struct Header {
  char magic[8];       // "VDLHILLS"
  uint32_t byte_order; // byte_order_mark as written
  uint32_t version;
  uint32_t record_size;
  uint32_t tile_size;
  uint64_t data_size; // the data file's size, bytes
  int64_t data_mtime_sec, data_mtime_nsec;
  uint64_t hill_count, tile_count, path_length, names_size;
  uint64_t file_size; // of the index file, bytes
  uint64_t checksum;
};
static_assert(sizeof(Header) == 96, "the index header is 96 bytes");

const char magic[8] = {'V', 'D', 'L', 'H', 'I', 'L', 'L', 'S'};
const uint32_t byte_order_mark = 0x01020304;
const uint32_t version = 2; // 2: the records' isolation

/// Tiles of 1° × 1°: keys 0 … plain_tiles − 1 (row = latitude + 90°, column = longitude + 180°).
const int32_t plain_tiles = 180 * 360;
/// The tile of the records whose position is not a plain latitude and longitude (a latitude that
/// is no number in [−90°, 90°], a longitude that is no number in [−360°, 360°]).
const int32_t odd_tile = INT32_MAX;

/// The longest name the data file reader hands over, bytes: it reads lines in pieces of at most
/// 3999 bytes, and a name is the second of six fields, so five commas take part of the piece.
const uint32_t longest_name = 3994;

/// A 64-bit checksum over bytes: 8 bytes at a time, each word multiplied into the state and
/// folded (the mixing of SplitMix64), the tail padded with zeros. Not cryptographic: it tells a
/// damaged or truncated file from a good one.
inline uint64_t checksum(const void *data, size_t n, uint64_t h = 0x9e3779b97f4a7c15ULL) {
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
  if (n > 0)
    memcpy(&w, p, n);
  return mix(h ^ w ^ (static_cast<uint64_t>(n) << 56));
}

/// The header's checksum: over `h` with its checksum field 0, the path and the tile table.
inline uint64_t header_checksum(Header h, const char *path, size_t path_length, const void *tiles,
                                size_t tile_count) {
  h.checksum = 0;
  uint64_t c = checksum(&h, sizeof h);
  c = checksum(path, path_length, c);
  return checksum(tiles, tile_count * sizeof(TileEntry), c);
}

/// A tile's checksum: over its records, then its names.
inline uint64_t tile_checksum(const void *records, size_t count, const char *names,
                              size_t names_size) {
  return checksum(names, names_size, checksum(records, count * sizeof(Record)));
}

/// Sets the checksums of the index file held in `file` to what its contents give: those of the
/// tiles whose records and names lie inside, then the header's where the tile table does. Any
/// other field stays as it is, however wrong. For tests and fuzzing.
inline void seal(std::string *file) {
  Header h;
  const uint64_t size = file->size();
  if (size < sizeof h)
    return;
  memcpy(&h, file->data(), sizeof h);
  if (h.path_length > size - sizeof h)
    return;
  const uint64_t tiles_at = sizeof h + h.path_length;
  if (h.tile_count > (size - tiles_at) / sizeof(TileEntry))
    return;
  const uint64_t records_at = tiles_at + h.tile_count * sizeof(TileEntry);
  const bool records_inside = h.hill_count <= (size - records_at) / sizeof(Record);
  const uint64_t names_at = records_at + (records_inside ? h.hill_count * sizeof(Record) : 0);
  for (uint64_t i = 0; records_inside && i < h.tile_count; i++) {
    char *entry = &(*file)[tiles_at + i * sizeof(TileEntry)];
    TileEntry t;
    memcpy(&t, entry, sizeof t);
    if (t.first > h.hill_count || t.count > h.hill_count - t.first || t.names_begin > t.names_end ||
        t.names_end > size - names_at)
      continue;
    t.checksum =
        tile_checksum(file->data() + records_at + t.first * sizeof(Record), t.count,
                      file->data() + names_at + t.names_begin, t.names_end - t.names_begin);
    memcpy(entry, &t, sizeof t);
  }
  h.checksum = header_checksum(h, file->data() + sizeof h, h.path_length, file->data() + tiles_at,
                               h.tile_count);
  memcpy(&(*file)[0], &h, sizeof h);
}

} // namespace hill_index

#endif
