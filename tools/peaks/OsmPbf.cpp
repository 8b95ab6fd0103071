// The OpenStreetMap PBF reader. The file is a sequence of blocks, each a 4-byte big-endian
// length, a BlobHeader message of that length (its type and the size of what follows) and a
// Blob (raw or zlib-compressed bytes). The first block is the OSMHeader, whose required
// features the reader must know; each OSMData block is a PrimitiveBlock: a string table, the
// scale of its coordinates and groups of plain nodes, dense nodes, ways and relations. Only
// the nodes are decoded, with protozero; ways and relations are skipped.
//
// Positions: a node's latitude is 1e-9 · (lat_offset + granularity · lat) degrees, all three
// 64-bit integers of the block and the node (dense nodes store the differences to the node
// before), likewise its longitude. The products and sums are computed with overflow checks, and
// the nanodegrees are cut to 1e-7° units as OpenStreetMap stores them (toward zero).

#include "OsmReaders.h"

#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#include <protozero/types.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace peaks {

namespace {

using protozero::pbf_wire_type;
using protozero::tag_and_type;

// The format's limits: a BlobHeader of at most 64 KiB, a Blob and its decompressed data of at
// most 32 MiB each (bytes).
const uint32_t max_blob_header = 64 * 1024;
const int32_t max_blob = 32 * 1024 * 1024;

const int64_t max_lat_nano = 90000000000LL;  // 90° in nanodegrees
const int64_t max_lon_nano = 180000000000LL; // 180°

constexpr uint32_t bytes_field(uint32_t tag) {
  return tag_and_type(tag, pbf_wire_type::length_delimited);
}
constexpr uint32_t varint_field(uint32_t tag) { return tag_and_type(tag, pbf_wire_type::varint); }

// Reads `size` bytes into `out`; fewer only at the end of the input. The buffer grows by at
// most 1 MiB a step, so that a size a broken file announces costs no more memory than the
// bytes it holds.
size_t read_fully(ByteSource &in, std::string *out, size_t size) {
  const size_t step = 1024 * 1024;
  out->clear();
  while (out->size() < size) {
    const size_t have = out->size();
    const size_t want = std::min(step, size - have);
    out->resize(have + want);
    const size_t n = in.read(&(*out)[have], want);
    out->resize(have + n);
    if (n < want)
      break;
  }
  return out->size();
}

// The zlib stream `in` inflated into *out, which must come to exactly `size` bytes; false when
// the stream is broken, ends early or holds more. The output grows as the stream gives it.
bool inflate_exactly(protozero::data_view in, size_t size, std::string *out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return false;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  out->clear();
  int rc = Z_OK;
  while (rc == Z_OK) {
    const size_t have = out->size();
    // One byte beyond the size, so that a stream holding more shows it.
    const size_t room = std::min<size_t>(1024 * 1024, size + 1 - have);
    if (room == 0)
      break;
    out->resize(have + room);
    z.next_out = reinterpret_cast<Bytef *>(&(*out)[have]);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out->resize(have + room - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && out->size() == size;
}

// The bytes a Blob holds, decompressed into *out where they are compressed.
protozero::data_view blob_data(const std::string &blob, std::string *out) {
  protozero::pbf_reader msg(blob);
  protozero::data_view raw, zlib_data;
  bool has_raw = false, has_zlib = false;
  int32_t raw_size = -1;
  while (msg.next()) {
    switch (msg.tag_and_type()) {
    case bytes_field(1):
      raw = msg.get_view();
      has_raw = true;
      break;
    case varint_field(2): raw_size = msg.get_int32(); break;
    case bytes_field(3):
      zlib_data = msg.get_view();
      has_zlib = true;
      break;
    case bytes_field(4): throw InputError("a block compressed with lzma, which is not supported");
    case bytes_field(5): throw InputError("a block compressed with bzip2, which is not supported");
    case bytes_field(6): throw InputError("a block compressed with lz4, which is not supported");
    case bytes_field(7): throw InputError("a block compressed with zstd, which is not supported");
    default: msg.skip();
    }
  }
  if (has_raw)
    return raw;
  if (!has_zlib)
    throw InputError("a block without data");
  if (raw_size <= 0 || raw_size > max_blob)
    throw InputError("a block whose size uncompressed (" + std::to_string(raw_size) +
                     " bytes) is not between 1 byte and 32 MiB");
  if (!inflate_exactly(zlib_data, static_cast<size_t>(raw_size), out))
    throw InputError("a block whose compressed data is broken or not of the size announced");
  return protozero::data_view(out->data(), out->size());
}

// The HeaderBlock: every required feature must be one this reader handles.
void check_header(protozero::data_view data) {
  protozero::pbf_reader msg(data);
  while (msg.next()) {
    if (msg.tag_and_type() == bytes_field(4)) {
      const std::string feature = msg.get_string();
      // Ways with node positions and history files change nothing for the nodes.
      if (feature != "OsmSchema-V0.6" && feature != "DenseNodes" &&
          feature != "HistoricalInformation" && feature != "LocationsOnWays")
        throw InputError("the file needs the feature " + shown(feature) +
                         ", which this reader lacks");
    } else {
      msg.skip();
    }
  }
}

// The node decoding of one PrimitiveBlock.
class Block {
public:
  Block(protozero::data_view data, PeakList &peaks) : list(peaks) {
    std::vector<protozero::data_view> groups;
    bool has_strings = false;
    protozero::pbf_reader msg(data);
    while (msg.next()) {
      switch (msg.tag_and_type()) {
      case bytes_field(1):
        if (has_strings)
          throw InputError("a block with two string tables");
        read_strings(msg.get_view());
        has_strings = true;
        break;
      case bytes_field(2): groups.push_back(msg.get_view()); break;
      case varint_field(17): granularity = msg.get_int32(); break;
      case varint_field(19): lat_offset = msg.get_int64(); break;
      case varint_field(20): lon_offset = msg.get_int64(); break;
      default: msg.skip();
      }
    }
    if (granularity <= 0)
      throw InputError("a block with the granularity " + std::to_string(granularity) +
                       " (nanodegrees; it must be positive)");
    for (const protozero::data_view &g : groups)
      read_group(g);
  }

private:
  void read_strings(protozero::data_view data) {
    protozero::pbf_reader msg(data);
    while (msg.next(1, pbf_wire_type::length_delimited)) {
      const protozero::data_view s = msg.get_view();
      strings.push_back(s);
      natural_key.push_back(s == protozero::data_view("natural", 7));
      peak_value.push_back(s == protozero::data_view("peak", 4) ||
                           s == protozero::data_view("volcano", 7));
    }
  }

  void read_group(protozero::data_view data) {
    protozero::pbf_reader msg(data);
    while (msg.next()) {
      switch (msg.tag_and_type()) {
      case bytes_field(1): read_node(msg.get_view()); break;
      case bytes_field(2): read_dense(msg.get_view()); break;
      default: msg.skip(); // ways, relations, changesets
      }
    }
  }

  uint32_t string_index(int64_t i) const {
    if (i < 0 || static_cast<uint64_t>(i) >= strings.size())
      throw InputError("a tag refers to string " + std::to_string(i) + " of a table of " +
                       std::to_string(strings.size()));
    return static_cast<uint32_t>(i);
  }

  // The position in degrees of the raw values `lat`, `lon` (units of the granularity).
  void position(int64_t id, int64_t lat, int64_t lon, double *lat_deg, double *lon_deg) const {
    int64_t lat_nano, lon_nano;
    if (__builtin_mul_overflow(lat, static_cast<int64_t>(granularity), &lat_nano) ||
        __builtin_add_overflow(lat_nano, lat_offset, &lat_nano) ||
        __builtin_mul_overflow(lon, static_cast<int64_t>(granularity), &lon_nano) ||
        __builtin_add_overflow(lon_nano, lon_offset, &lon_nano) || lat_nano < -max_lat_nano ||
        lat_nano > max_lat_nano || lon_nano < -max_lon_nano || lon_nano > max_lon_nano)
      throw InputError("node " + std::to_string(id) +
                       ": the position is not on the earth (|lat| <= 90, |lon| <= 180 degrees)");
    *lat_deg = static_cast<double>(lat_nano / 100) / 1e7;
    *lon_deg = static_cast<double>(lon_nano / 100) / 1e7;
  }

  // Offers the node when its tags (kv) make a peak.
  void offer(int64_t id, int64_t lat, int64_t lon) {
    double lat_deg, lon_deg;
    position(id, lat, lon, &lat_deg, &lon_deg);
    bool peak = false;
    for (size_t i = 0; i + 1 < kv.size(); i += 2)
      if (natural_key[kv[i]] && peak_value[kv[i + 1]])
        peak = true;
    if (!peak)
      return;
    Tags tags;
    for (size_t i = 0; i + 1 < kv.size(); i += 2)
      tags.emplace(std::string(strings[kv[i]]), std::string(strings[kv[i + 1]]));
    list.offer("n" + std::to_string(id), lat_deg, lon_deg, tags);
  }

  void read_node(protozero::data_view data) {
    int64_t id = 0, lat = 0, lon = 0;
    bool has_lat = false, has_lon = false, visible = true;
    std::vector<uint32_t> keys, vals;
    protozero::pbf_reader msg(data);
    while (msg.next()) {
      switch (msg.tag_and_type()) {
      case varint_field(1): id = msg.get_sint64(); break;
      case bytes_field(2):
        for (uint32_t k : msg.get_packed_uint32())
          keys.push_back(string_index(k));
        break;
      case bytes_field(3):
        for (uint32_t v : msg.get_packed_uint32())
          vals.push_back(string_index(v));
        break;
      case bytes_field(4): {
        protozero::pbf_reader info(msg.get_view());
        while (info.next(6, pbf_wire_type::varint))
          visible = info.get_bool();
        break;
      }
      case varint_field(8):
        lat = msg.get_sint64();
        has_lat = true;
        break;
      case varint_field(9):
        lon = msg.get_sint64();
        has_lon = true;
        break;
      default: msg.skip();
      }
    }
    if (!visible)
      return;
    if (!has_lat || !has_lon)
      throw InputError("node " + std::to_string(id) + " without a position");
    if (keys.size() != vals.size())
      throw InputError("node " + std::to_string(id) + " with " + std::to_string(keys.size()) +
                       " keys and " + std::to_string(vals.size()) + " values");
    kv.clear();
    for (size_t i = 0; i < keys.size(); i++) {
      kv.push_back(keys[i]);
      kv.push_back(vals[i]);
    }
    offer(id, lat, lon);
  }

  void read_dense(protozero::data_view data) {
    using range = protozero::iterator_range<protozero::pbf_reader::const_sint64_iterator>;
    range ids, lats, lons;
    protozero::iterator_range<protozero::pbf_reader::const_int32_iterator> keys_vals;
    protozero::iterator_range<protozero::pbf_reader::const_bool_iterator> visibles;
    protozero::pbf_reader msg(data);
    while (msg.next()) {
      switch (msg.tag_and_type()) {
      case bytes_field(1): ids = msg.get_packed_sint64(); break;
      case bytes_field(5): {
        protozero::pbf_reader info(msg.get_view());
        while (info.next()) {
          if (info.tag_and_type() == bytes_field(6))
            visibles = info.get_packed_bool();
          else
            info.skip();
        }
        break;
      }
      case bytes_field(8): lats = msg.get_packed_sint64(); break;
      case bytes_field(9): lons = msg.get_packed_sint64(); break;
      case bytes_field(10): keys_vals = msg.get_packed_int32(); break;
      default: msg.skip();
      }
    }
    // Each node's tags are its key and value indices in turn, ended by a 0; the list is empty
    // when no node of the group has tags.
    const bool tagged = !keys_vals.empty();
    int64_t id = 0, lat = 0, lon = 0;
    for (auto i = ids.begin(); i != ids.end(); ++i) {
      if (lats.empty() || lons.empty())
        throw InputError("dense nodes with fewer positions than ids");
      int64_t next_id, next_lat, next_lon;
      if (__builtin_add_overflow(id, *i, &next_id) ||
          __builtin_add_overflow(lat, lats.front(), &next_lat) ||
          __builtin_add_overflow(lon, lons.front(), &next_lon))
        throw InputError("dense nodes whose id or position overflows after node " +
                         std::to_string(id));
      id = next_id;
      lat = next_lat;
      lon = next_lon;
      lats.drop_front();
      lons.drop_front();
      bool visible = true;
      if (!visibles.empty()) {
        visible = visibles.front();
        visibles.drop_front();
      }
      kv.clear();
      while (tagged) {
        if (keys_vals.empty())
          throw InputError("dense nodes whose tags end early, at node " + std::to_string(id));
        const int32_t k = keys_vals.front();
        keys_vals.drop_front();
        if (k == 0)
          break;
        if (keys_vals.empty())
          throw InputError("dense nodes with a key without value, at node " + std::to_string(id));
        kv.push_back(string_index(k));
        kv.push_back(string_index(keys_vals.front()));
        keys_vals.drop_front();
      }
      if (visible)
        offer(id, lat, lon);
    }
  }

  PeakList &list;
  std::vector<protozero::data_view> strings;
  std::vector<bool> natural_key, peak_value; // per string: "natural"; "peak" or "volcano"
  int32_t granularity = 100;                 // nanodegrees
  int64_t lat_offset = 0, lon_offset = 0;    // nanodegrees
  std::vector<uint32_t> kv; // the node's tags: string indices, key and value in turn
};

// What the blocks read so far left for the next.
struct PbfState {
  std::string header, blob, data; // buffers, kept for the next block
  bool has_header = false;
};

// Reads and decodes the next block; false at the end of the file.
bool read_block(ByteSource &in, PeakList &list, PbfState *st) {
  unsigned char size_bytes[4];
  const size_t got = in.read(reinterpret_cast<char *>(size_bytes), 4);
  if (got == 0)
    return false;
  if (got < 4)
    throw InputError("the file ends inside the length of the block (cut short?)");
  const uint32_t header_size = static_cast<uint32_t>(size_bytes[0]) << 24 |
                               static_cast<uint32_t>(size_bytes[1]) << 16 |
                               static_cast<uint32_t>(size_bytes[2]) << 8 | size_bytes[3];
  if (header_size == 0 || header_size > max_blob_header)
    throw InputError("a block header of " + std::to_string(header_size) +
                     " bytes: not a PBF file, or a broken one");
  if (read_fully(in, &st->header, header_size) < header_size)
    throw InputError("the file ends inside the block header (cut short?)");
  std::string type;
  int32_t size = -1;
  protozero::pbf_reader msg(st->header);
  while (msg.next()) {
    switch (msg.tag_and_type()) {
    case bytes_field(1): type = msg.get_string(); break;
    case varint_field(3): size = msg.get_int32(); break;
    default: msg.skip();
    }
  }
  if (size < 0 || size > max_blob)
    throw InputError("a block of " + std::to_string(size) +
                     " bytes: not a PBF file, or a broken one");
  if (read_fully(in, &st->blob, static_cast<size_t>(size)) < static_cast<size_t>(size))
    throw InputError("the file ends inside the block (cut short?)");
  if (type == "OSMHeader") {
    if (st->has_header)
      throw InputError("a second header block");
    check_header(blob_data(st->blob, &st->data));
    st->has_header = true;
  } else if (type == "OSMData") {
    if (!st->has_header)
      throw InputError("data before the header block: not a PBF file");
    Block(blob_data(st->blob, &st->data), list);
  }
  // Blocks of other types are for other programs: the format lets readers skip them.
  return true;
}

} // namespace

void read_osm_pbf(ByteSource &in, PeakList &list) {
  PbfState st;
  for (long block = 1;; block++) {
    try {
      if (!read_block(in, list, &st))
        break;
    } catch (const protozero::exception &e) {
      throw InputError("block " + std::to_string(block) + ": broken data (" + e.what() + ")");
    } catch (const InputError &e) {
      throw InputError("block " + std::to_string(block) + ": " + e.what());
    }
  }
  if (!st.has_header)
    throw InputError("no header block: not a PBF file");
}

} // namespace peaks
