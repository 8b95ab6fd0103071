// The real vardel-peaks binary on OpenStreetMap data made here: an .osm XML file written as
// text, the same nodes written by libosmium as .osm.pbf (dense and plain nodes, compressed and
// not) and as .osm.gz and .osm.bz2, PBF blocks put together by hand with protozero, and GeoJSON
// as three common exports write it. Its data files are read back by the program's own loader.
// Broken and hostile files, URLs and inputs that are not regular files are refused.

#include "Angles.h"
#include "Hill.h"
#include "TestSupport.h"

#include <osmium/builder/attr.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/memory/buffer.hpp>
#include <protozero/pbf_writer.hpp>
#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// The path comes from the build as a macro, and the tests start the program as a separate process.
// They can therefore check only its exit status, its two output streams and the files it leaves
// behind.
const char *const peaks_binary = VARDEL_PEAKS_BINARY;

// One table of these feeds both writers below, so the XML and PBF inputs cannot drift apart.
// Positions are in degrees, and the tags keep the order they are listed in.
struct Node {
  long id;
  double lat, lon;
  std::vector<std::pair<std::string, std::string>> tags;
};

// Every case of the selection, with the line each gives (empty: skipped) and why.
// Heights: 8200 ft × 0.3048 m/ft = 2499.36 m, written to one decimal.
const std::vector<Node> nodes = {
    {1, 46.885243, 10.867279, {{"natural", "peak"}, {"name", "Wildspitze"}, {"ele", "3768"}}},
    {2, 47.1, 11.2, {{"natural", "peak"}, {"name", "Piz, Test"}, {"ele", "2505 m"}}},
    {3, 47.2, 11.3, {{"natural", "volcano"}, {"name", "Feet"}, {"ele", "8200 ft"}}},
    {4, 47.3, 11.4, {{"natural", "peak"}, {"name", "Rough"}, {"ele", "ca. 3000"}}}, // bad ele
    {5, 47.4, 11.5, {{"natural", "peak"}, {"ele", "3000"}}},                        // no name
    {6, 47.5, 11.6, {{"natural", "peak"}, {"name", "Bare"}}},                       // no ele
    {7, 47.6, 11.7, {{"natural", "saddle"}, {"name", "Joch"}, {"ele", "2000"}}},    // no peak
    // The Wildspitze again, 0.5 m away: the same summit mapped twice.
    {8, 46.8852475, 10.867279, {{"natural", "peak"}, {"name", "Wildspitze"}, {"ele", "3770"}}},
    {9,
     46.5,
     8.1,
     {{"natural", "peak"}, {"name", "Piz Alv"}, {"name:de", "Weisshorn"}, {"ele", "2327.5"}}},
};

// Peaks come out in input order, here nodes 1, 2, 3 and 9. The comma separates the fields, so a
// comma inside a name has to go: "Piz, Test" becomes "Piz - Test". Of the two Wildspitze nodes the
// first is kept, hence 3768 and not 3770. Whole heights carry no decimal, while 2499.36 is rounded
// to 2499.4. A change to the node table must be carried over here, to expected_loaded and to the
// counts in expected_err.
const std::string expected_lines = ",Wildspitze,,46.8852430,10.8672790,3768\n"
                                   ",Piz - Test,,47.1000000,11.2000000,2505\n"
                                   ",Feet,,47.2000000,11.3000000,2499.4\n"
                                   ",Piz Alv,,46.5000000,8.1000000,2327.5\n";

// The data file starts with this line, and the loader must not take it for a peak: expected_loaded
// has no entry for it.
const std::string attribution_line = "# Peak data © OpenStreetMap contributors: Open Database "
                                     "License (ODbL) 1.0 https://www.openstreetmap.org/copyright\n";

std::string xml_escape(const std::string &s) {
  std::string out;
  // Going character by character keeps the ampersand of a finished escape from being escaped
  // again: A&B gives A&amp;B and nothing more. Apostrophes and > may stay, because the attributes
  // are written in double quotes. The last branch must be a std::string, which gives the whole
  // conditional its type.
  for (char c : s)
    out += c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : std::string(1, c);
  return out;
}

// Seven decimals are the resolution of OpenStreetMap positions, so the text loses nothing against
// the PBF file. The second Wildspitze differs from the first only in the last three of them, 2475
// against 2430 at the end.
void write_osm_xml(const std::string &path) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";
  for (const Node &n : nodes) {
    // The fixed text takes 40 characters, an id at most 20 and the two coordinates at most 23, so
    // 160 is ample. Tags have no such bound and are appended to the string directly.
    char head[160];
    snprintf(head, sizeof(head), " <node id=\"%ld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\">\n",
             n.id, n.lat, n.lon);
    xml += head;
    for (const auto &t : n.tags)
      xml += "  <tag k=\"" + xml_escape(t.first) + "\" v=\"" + xml_escape(t.second) + "\"/>\n";
    xml += " </node>\n";
  }
  xml += "</osm>\n";
  vt::write_file(path, xml);
}

// The nodes written by libosmium to `path` in the format its name gives, with the writer's
// options `format` (e.g. "pbf,pbf_dense_nodes=false"; empty: from the name alone).
void write_osmium(const std::string &path, const std::string &format = "") {
  using namespace osmium::builder::attr;
  osmium::memory::Buffer buffer{4096, osmium::memory::Buffer::auto_grow::yes};
  for (const Node &n : nodes) {
    osmium::builder::add_node(buffer, _id(n.id), _version(1),
                              _location(osmium::Location{n.lon, n.lat}), _tags(n.tags));
  }
  osmium::io::Writer writer{osmium::io::File{path, format}, osmium::io::overwrite::allow};
  writer(std::move(buffer));
  writer.close();
}

void write_osm_pbf(const std::string &path) { write_osmium(path); }

// The data file `path` through the program's loader, as "name lat lon height" lines with the
// positions in degrees to 7 decimals.
std::string loaded(const std::string &path) {
  Hills hills;
  // An ASSERT cannot be used in a function that returns a value. After a failed load the function
  // goes on, and the caller's comparison shows what was read.
  EXPECT_EQ(hills.load(path.c_str()), 0);
  std::string out;
  for (int i = 0; i < hills.get_num(); i++) {
    const Hill *h = hills.get(i);
    char line[256];
    // The loader holds angles in radians. Printing seven decimals of a degree hides the rounding
    // of the conversion there and back, so the result can be compared as text.
    snprintf(line, sizeof(line), "%s %.7f %.7f %.1f\n", h->name, angles::rad2deg(h->phi),
             angles::rad2deg(h->lam), h->height);
    out += line;
  }
  hills.clobber();
  return out;
}

// Heights always show one decimal here, so 3768 in the file reads 3768.0. The replaced comma stays
// replaced after loading.
const std::string expected_loaded = "Wildspitze 46.8852430 10.8672790 3768.0\n"
                                    "Piz - Test 47.1000000 11.2000000 2505.0\n"
                                    "Feet 47.2000000 11.3000000 2499.4\n"
                                    "Piz Alv 46.5000000 8.1000000 2327.5\n";

// The counts cover eight of the nine nodes: four written, node 5 without a name, node 6 without
// ele, node 4 with "ca. 3000" and node 8 as the duplicate. The saddle, node 7, is no peak and is
// not reported at all.
const std::string expected_err = "vardel-peaks: 4 peaks written\n"
                                 "vardel-peaks: skipped 1 without a name, 1 without ele, 1 with "
                                 "an ele that is no height, 1 duplicates\n"
                                 "Peak data © OpenStreetMap contributors: Open Database License "
                                 "(ODbL) 1.0 https://www.openstreetmap.org/copyright\n";

// Both formats are held against the same constants, which is stricter than comparing them with
// each other: a mistake common to both would show.
TEST(Peaks, OsmXmlAndPbfGiveTheSameDataFile) {
  vt::TempDir dir;
  write_osm_xml(dir.file("tyrol.osm"));
  write_osm_pbf(dir.file("tyrol.osm.pbf"));
  for (const char *input : {"tyrol.osm", "tyrol.osm.pbf"}) {
    SCOPED_TRACE(input);
    // Without -o the data goes to standard output and the report to standard error, so the two can
    // be checked apart.
    vt::RunResult r = vt::run(peaks_binary, {dir.file(input)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, attribution_line + expected_lines);
    EXPECT_EQ(r.err, expected_err);

    // The full input name is kept, giving tyrol.osm.dat and tyrol.osm.pbf.dat, so the second round
    // cannot pass on the first round's file.
    const std::string out = dir.file(std::string(input) + ".dat");
    r = vt::run(peaks_binary, {"-o", out, dir.file(input)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vt::read_file(out), attribution_line + expected_lines);
    EXPECT_EQ(loaded(out), expected_loaded);
  }
}

// The same nodes in every way libosmium writes them give the same data file: PBF with plain
// nodes, PBF blocks without compression, and XML through gzip and bzip2.
TEST(Peaks, EveryEncodingGivesTheSameDataFile) {
  vt::TempDir dir;
  const struct {
    const char *file, *format;
  } encodings[] = {
      {"plain.osm.pbf", "pbf,pbf_dense_nodes=false"},
      {"raw.osm.pbf", "pbf,pbf_compression=none"},
      {"tyrol.osm.gz", ""},
      {"tyrol.osm.bz2", ""},
  };
  for (const auto &e : encodings) {
    SCOPED_TRACE(e.file);
    write_osmium(dir.file(e.file), e.format);
    vt::RunResult r = vt::run(peaks_binary, {dir.file(e.file)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, attribution_line + expected_lines);
    EXPECT_EQ(r.err, expected_err);
  }
}

TEST(Peaks, TheNameLanguageFallsBackToName) {
  vt::TempDir dir;
  write_osm_xml(dir.file("tyrol.osm"));
  // name:de where it is set (the Piz Alv); name:it is set nowhere; the rest keep their name.
  vt::RunResult r = vt::run(peaks_binary, {"--language", "it,de", dir.file("tyrol.osm")});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected = expected_lines;
  // 7 is the length of "Piz Alv". If that name leaves expected_lines, find returns npos and
  // replace throws.
  expected.replace(expected.find("Piz Alv"), 7, "Weisshorn");
  EXPECT_EQ(r.out, attribution_line + expected);
}

// Duplicates are recognised across input files and formats, not just within one file. Standard
// error is not compared, since its duplicate count differs from that of a single read.
TEST(Peaks, AnExtractReadTwiceGivesEachPeakOnce) {
  vt::TempDir dir;
  write_osm_xml(dir.file("a.osm"));
  write_osm_pbf(dir.file("b.osm.pbf"));
  vt::RunResult r = vt::run(peaks_binary, {dir.file("a.osm"), dir.file("b.osm.pbf")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, attribution_line + expected_lines);
}

// Three exports of peaks 1, 2 and 3 and a way: Overpass (the tags as properties, "@id"),
// osmtogeojson (the tags in a "tags" object, "id": "node/…") and GDAL's OSM driver (name as a
// property, the rest in "other_tags", "osm_id"). ele as a number where an export may write one.
TEST(Peaks, GeoJsonOfTheCommonExports) {
  // The third Overpass point carries an altitude of 2499 in its coordinates, yet 2499.4 is
  // expected: the height comes from ele, not from the geometry. The polygon is tagged as a peak
  // with name and ele, so only its geometry can exclude it. In the last export the order inside
  // "other_tags" varies on purpose of the check, as natural comes first for Feet.
  const std::vector<std::pair<std::string, std::string>> exports = {
      {"overpass.geojson",
       R"({"type":"FeatureCollection","features":[
{"type":"Feature","id":"node/1","properties":{"@id":"node/1","natural":"peak","name":"Wildspitze","ele":3768},
 "geometry":{"type":"Point","coordinates":[10.867279,46.885243]}},
{"type":"Feature","id":"node/2","properties":{"@id":"node/2","natural":"peak","name":"Piz, Test","ele":"2505 m"},
 "geometry":{"type":"Point","coordinates":[11.2,47.1]}},
{"type":"Feature","id":"node/3","properties":{"@id":"node/3","natural":"volcano","name":"Feet","ele":"8200 ft"},
 "geometry":{"type":"Point","coordinates":[11.3,47.2,2499]}},
{"type":"Feature","id":"way/9","properties":{"natural":"peak","name":"Area","ele":"100"},
 "geometry":{"type":"Polygon","coordinates":[[[11,47],[11.1,47],[11.1,47.1],[11,47]]]}}]})"},
      {"osmtogeojson.json",
       R"({"type":"FeatureCollection","features":[
{"type":"Feature","id":"node/1","properties":{"type":"node","id":1,"tags":{"natural":"peak","name":"Wildspitze","ele":"3768"}},
 "geometry":{"type":"Point","coordinates":[10.867279,46.885243]}},
{"type":"Feature","id":"node/2","properties":{"type":"node","id":2,"tags":{"natural":"peak","name":"Piz, Test","ele":"2505 m"}},
 "geometry":{"type":"Point","coordinates":[11.2,47.1]}},
{"type":"Feature","id":"node/3","properties":{"type":"node","id":3,"tags":{"natural":"volcano","name":"Feet","ele":"8200 ft"}},
 "geometry":{"type":"Point","coordinates":[11.3,47.2]}}]})"},
      {"ogr.geojson",
       R"({"type":"FeatureCollection","name":"points","features":[
{"type":"Feature","properties":{"osm_id":"1","name":"Wildspitze","other_tags":"\"ele\"=>\"3768\",\"natural\"=>\"peak\""},
 "geometry":{"type":"Point","coordinates":[10.867279,46.885243]}},
{"type":"Feature","properties":{"osm_id":"2","name":"Piz, Test","other_tags":"\"ele\"=>\"2505 m\",\"natural\"=>\"peak\""},
 "geometry":{"type":"Point","coordinates":[11.2,47.1]}},
{"type":"Feature","properties":{"osm_id":"3","name":"Feet","other_tags":"\"natural\"=>\"volcano\",\"ele\"=>\"8200 ft\""},
 "geometry":{"type":"Point","coordinates":[11.3,47.2]}}]})"},
  };
  vt::TempDir dir;
  for (const auto &e : exports) {
    SCOPED_TRACE(e.first);
    vt::write_file(dir.file(e.first), e.second);
    const std::string out = dir.file(e.first + ".dat");
    vt::RunResult r = vt::run(peaks_binary, {"-o", out, dir.file(e.first)});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the first line is compared, which with -o also names the output file.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "vardel-peaks: 3 peaks written to " + out);
    EXPECT_EQ(loaded(out), "Wildspitze 46.8852430 10.8672790 3768.0\n"
                           "Piz - Test 47.1000000 11.2000000 2505.0\n"
                           "Feet 47.2000000 11.3000000 2499.4\n");
  }
}

// Inputs that give no data file: status 1, one line naming the file, and an existing output
// file stays as it was.
TEST(Peaks, UnreadableInputsLeaveTheOutputAlone) {
  vt::TempDir dir;
  vt::write_file(dir.file("broken.geojson"), "{\"type\":\"FeatureCollection\",\"features\":[");
  vt::write_file(dir.file("list.json"), "[1,2,3]");
  vt::write_file(dir.file("typed.geojson"), "{\"type\":7}");
  vt::write_file(dir.file("truncated.osm"), "<?xml version=\"1.0\"?>\n<osm><node id=\"1\"");
  vt::write_file(dir.file("peaks.txt"), "x");
  // Only the start of each message is fixed, because the rest may be the wording of a library or
  // the system. The three JSON rows fail at different stages: broken syntax, valid JSON of the
  // wrong shape, and a "type" that is a number. missing.osm is never created, and "." is a folder.
  struct Case {
    const char *file, *message_start;
  } cases[] = {
      {"missing.osm", "vardel-peaks: missing.osm: "},
      {"broken.geojson", "vardel-peaks: broken.geojson: not valid JSON: "},
      {"list.json", "vardel-peaks: list.json: not a GeoJSON FeatureCollection or Feature"},
      {"typed.geojson", "vardel-peaks: typed.geojson: not valid GeoJSON: "},
      {"truncated.osm", "vardel-peaks: truncated.osm: "},
      {"peaks.txt", "vardel-peaks: peaks.txt: "},
      {".", "vardel-peaks: .: "},
  };
  const std::string out = dir.file("out.dat");
  vt::write_file(out, ",Old,,1,2,3\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // Running inside the folder lets the inputs be given by bare name, so the messages can be
    // matched without the temporary path.
    vt::RunResult r = vt::run(peaks_binary, {"-o", out, c.file}, {}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message_start, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The old contents must survive although -o names this file, so the program may not truncate
    // it before the input has been read successfully.
    EXPECT_EQ(vt::read_file(out), ",Old,,1,2,3\n");
  }
}

// A name of 3,995 bytes would make a line longer than the data file reader's 3,999-byte
// pieces: its rest would become a line of its own. Names are cut to 200 bytes.
TEST(Peaks, LongNamesFitTheDataFile) {
  vt::TempDir dir;
  const std::string name = "Piz " + std::string(3991, 'x');
  vt::write_file(dir.file("long.geojson"),
                 R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"natural":"peak","name":")" +
                     name + R"(","ele":"3768"},
 "geometry":{"type":"Point","coordinates":[10.867279,46.885243]}},
{"type":"Feature","properties":{"natural":"peak","name":"After","ele":"2505"},
 "geometry":{"type":"Point","coordinates":[11.2,47.1]}}]})");
  const std::string out = dir.file("long.dat");
  vt::RunResult r = vt::run(peaks_binary, {"-o", out, dir.file("long.geojson")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(loaded(out), name.substr(0, 200) + " 46.8852430 10.8672790 3768.0\n" +
                             "After 47.1000000 11.2000000 2505.0\n");
}

// ---- PBF files put together by hand (protozero), to reach what libosmium never writes ----

// One block of a PBF file: the 4-byte big-endian length of the BlobHeader, the BlobHeader of
// `type`, and the Blob holding `data` uncompressed, or compressed with zlib and announced as
// `zlib_size` bytes when that is not negative.
std::string pbf_block(const std::string &type, const std::string &data, int zlib_size = -1) {
  std::string blob;
  protozero::pbf_writer b(blob);
  if (zlib_size < 0) {
    b.add_bytes(1, data);
  } else {
    std::string packed(compressBound(data.size()), '\0');
    uLongf n = packed.size();
    EXPECT_EQ(compress(reinterpret_cast<Bytef *>(&packed[0]), &n,
                       reinterpret_cast<const Bytef *>(data.data()), data.size()),
              Z_OK);
    packed.resize(n);
    b.add_int32(2, zlib_size);
    b.add_bytes(3, packed);
  }
  std::string header;
  protozero::pbf_writer h(header);
  h.add_string(1, type);
  h.add_int32(3, static_cast<int32_t>(blob.size()));
  const size_t n = header.size();
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         header + blob;
}

// The header block, requiring `features`.
std::string pbf_header(const std::vector<std::string> &features = {"OsmSchema-V0.6",
                                                                   "DenseNodes"}) {
  std::string block;
  protozero::pbf_writer w(block);
  for (const std::string &f : features)
    w.add_string(4, f);
  return pbf_block("OSMHeader", block);
}

// The scale of a block's coordinates, written when `set` (else the format's defaults hold:
// granularity 100 nanodegrees, offsets 0).
struct Scale {
  bool set;
  int32_t granularity;
  int64_t lat_offset, lon_offset;
};

// Nodes as a data block stores them: ids and positions (units of the granularity) as they are
// written, which for dense nodes are the differences to the node before; visibility when not
// empty. Each node is tagged natural=peak, ele=1000 and its name.
struct Group {
  bool dense;
  std::vector<int64_t> ids, lats, lons;
  std::vector<std::string> names;
  std::vector<bool> visible;
};

std::string osm_data(const std::vector<Group> &groups, Scale scale = {false, 100, 0, 0}) {
  // String table: 0 "" (the end of a dense node's tags), 1 natural, 2 peak, 3 ele, 4 1000,
  // 5 name, then the names.
  std::vector<std::string> strings = {"", "natural", "peak", "ele", "1000", "name"};
  auto index = [&](const std::string &name) {
    for (size_t i = 0; i < strings.size(); i++)
      if (strings[i] == name)
        return static_cast<int32_t>(i);
    strings.push_back(name);
    return static_cast<int32_t>(strings.size() - 1);
  };
  std::string groups_bytes;
  for (const Group &g : groups) {
    std::string group;
    protozero::pbf_writer gw(group);
    if (g.dense) {
      std::vector<int32_t> kv;
      for (const std::string &n : g.names)
        kv.insert(kv.end(), {1, 2, 3, 4, 5, index(n), 0});
      std::string d;
      protozero::pbf_writer dw(d);
      dw.add_packed_sint64(1, g.ids.begin(), g.ids.end());
      if (!g.visible.empty()) {
        std::string info;
        protozero::pbf_writer(info).add_packed_bool(6, g.visible.begin(), g.visible.end());
        dw.add_message(5, info);
      }
      dw.add_packed_sint64(8, g.lats.begin(), g.lats.end());
      dw.add_packed_sint64(9, g.lons.begin(), g.lons.end());
      dw.add_packed_int32(10, kv.begin(), kv.end());
      gw.add_message(2, d);
    } else {
      for (size_t i = 0; i < g.ids.size(); i++) {
        const std::vector<uint32_t> keys = {1, 3, 5};
        const std::vector<uint32_t> vals = {2, 4, static_cast<uint32_t>(index(g.names[i]))};
        std::string n;
        protozero::pbf_writer nw(n);
        nw.add_sint64(1, g.ids[i]);
        nw.add_packed_uint32(2, keys.begin(), keys.end());
        nw.add_packed_uint32(3, vals.begin(), vals.end());
        if (!g.visible.empty()) {
          std::string info;
          protozero::pbf_writer(info).add_bool(6, g.visible[i]);
          nw.add_message(4, info);
        }
        nw.add_sint64(8, g.lats[i]);
        nw.add_sint64(9, g.lons[i]);
        gw.add_message(1, n);
      }
    }
    protozero::pbf_writer(groups_bytes).add_message(2, group);
  }
  std::string block;
  protozero::pbf_writer w(block);
  std::string table;
  for (const std::string &str : strings)
    protozero::pbf_writer(table).add_string(1, str);
  w.add_message(1, table);
  block += groups_bytes;
  // The scale after the groups: a reader must take it before it decodes them.
  if (scale.set) {
    w.add_int32(17, scale.granularity);
    w.add_int64(19, scale.lat_offset);
    w.add_int64(20, scale.lon_offset);
  }
  return pbf_block("OSMData", block);
}

// Blocks of other scales than libosmium writes, dense and plain nodes, invisible nodes and a
// block of another type. Positions by hand: 1e-9 · (offset + granularity · value) degrees.
TEST(Peaks, PbfBlocksOfEveryScale) {
  const std::string file =
      pbf_header() +
      // Granularity 100, no offsets; the second node 0.1° north and 0.2° west of the first.
      osm_data({{true, {10, 1}, {470000000, 1000000}, {110000000, -2000000}, {"A", "B"}, {}}}) +
      pbf_block("OSMIndex", "not for this reader") +
      // Granularity 1000, offsets 0.5° north and 0.25° west: 46.5°, 7.75°; the second node is
      // not visible.
      osm_data(
          {{false, {20, 21}, {46000000, 46100000}, {8000000, 8000000}, {"C", "D"}, {true, false}}},
          {true, 1000, 500000000, -250000000}) +
      // Dense nodes, one deleted, at granularity 1 and south of the equator: −33.8568°, 151.2153°.
      osm_data({{true, {30, 1}, {-33856800000, 1}, {151215300000, 1}, {"E", "F"}, {true, false}}},
               {true, 1, 0, 0});
  vt::TempDir dir;
  vt::write_file(dir.file("scales.osm.pbf"), file);
  vt::RunResult r = vt::run(peaks_binary, {dir.file("scales.osm.pbf")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, attribution_line + ",A,,47.0000000,11.0000000,1000\n"
                                      ",B,,47.1000000,10.8000000,1000\n"
                                      ",C,,46.5000000,7.7500000,1000\n"
                                      ",E,,-33.8568000,151.2153000,1000\n");
}

// Files that libosmium's readers took as 0 peaks or peaks at 0°, or overflowed on: each is
// refused with status 1 and one line naming the file and the reason; the output stays as it
// was.
TEST(Peaks, BrokenAndHostileFilesAreRefused) {
  vt::TempDir dir;
  write_osmium(dir.file("good.osm.pbf"));
  write_osmium(dir.file("good.osm.gz"));
  const std::string pbf = vt::read_file(dir.file("good.osm.pbf"));
  const std::string gz = vt::read_file(dir.file("good.osm.gz"));
  auto xml_peak = [](const std::string &attributes) {
    return "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n<node " + attributes +
           "><tag k=\"natural\" v=\"peak\"/><tag k=\"name\" v=\"X\"/>"
           "<tag k=\"ele\" v=\"1000\"/></node>\n</osm>\n";
  };
  auto dense = [](int64_t id, int64_t lat, int64_t lon) {
    return Group{true, {id}, {lat}, {lon}, {"X"}, {}};
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t two_62 = int64_t(1) << 62;
  const std::string off_earth = "node 1: the position is not on the earth (|lat| <= 90, |lon| "
                                "<= 180 degrees)";
  const struct {
    const char *file;
    std::string content;
    std::string reason; // the start of what follows "vardel-peaks: <file>: "
  } cases[] = {
      {"exponent.osm", xml_peak("id=\"1\" lat=\"1e308\" lon=\"10\""),
       "line 3: node 1: the position lat=\"1e308\" lon=\"10\" is not on the earth (|lat| <= 90, "
       "|lon| <= 180 degrees)"},
      {"digits.osm", xml_peak("id=\"1\" lat=\"99999999999.99999999\" lon=\"10\""),
       "line 3: node 1: the position lat=\"99999999999.99999999\""},
      {"east.osm", xml_peak("id=\"1\" lat=\"47\" lon=\"180.0000001\""),
       "line 3: node 1: the position"},
      {"nan.osm", xml_peak("id=\"1\" lat=\"nan\" lon=\"10\""), "line 3: node 1: the position"},
      {"id.osm", xml_peak("id=\"n1\" lat=\"47\" lon=\"10\""),
       "line 3: node id \"n1\" is no number"},
      {"other.osm", "<gpx version=\"1.1\"/>",
       "line 1: not OpenStreetMap XML: the root element is \"gpx\""},
      {"cut.osm.gz", gz.substr(0, gz.size() - 12), "the compressed data is broken or cut short"},
      {"latitude.osm.pbf", pbf_header() + osm_data({dense(1, two_62, 0)}), "block 2: " + off_earth},
      {"plain.osm.pbf", pbf_header() + osm_data({{false, {1}, {two_62}, {0}, {"X"}, {}}}),
       "block 2: " + off_earth},
      {"north.osm.pbf", pbf_header() + osm_data({dense(1, 900000001, 0)}), "block 2: " + off_earth},
      {"offset.osm.pbf", pbf_header() + osm_data({dense(1, 1, 0)}, {true, 100, max, 0}),
       "block 2: " + off_earth},
      {"granularity.osm.pbf",
       pbf_header() + osm_data({dense(1, 470000000, 110000000)}, {true, 0, 0, 0}),
       "block 2: a block with the granularity 0 (nanodegrees; it must be positive)"},
      {"negative.osm.pbf",
       pbf_header() + osm_data({dense(1, 470000000, 110000000)}, {true, -100, 0, 0}),
       "block 2: a block with the granularity -100"},
      {"ids.osm.pbf", pbf_header() + osm_data({{true, {max, 1}, {0, 0}, {0, 0}, {"X", "Y"}, {}}}),
       "block 2: dense nodes whose id or position overflows after node 9223372036854775807"},
      {"zlib.osm.pbf", pbf_header() + pbf_block("OSMData", "0123456789", 9),
       "block 2: a block whose compressed data is broken or not of the size announced"},
      {"length.osm.pbf", pbf + std::string("\0\0", 2),
       "block 3: the file ends inside the length of the block (cut short?)"},
      {"block.osm.pbf", pbf.substr(0, pbf.size() - 5),
       "block 2: the file ends inside the block (cut short?)"},
      {"header.osm.pbf", pbf.substr(0, 7),
       "block 1: the file ends inside the block header (cut short?)"},
      {"headless.osm.pbf", osm_data({dense(1, 0, 0)}),
       "block 1: data before the header block: not a PBF file"},
      {"feature.osm.pbf", pbf_header({"OsmSchema-V0.6", "Unknown-Feature"}),
       "block 1: the file needs the feature \"Unknown-Feature\", which this reader lacks"},
      {"empty.osm.pbf", "", "no header block: not a PBF file"},
      {"text.osm.pbf", "<?xml version=\"1.0\"?>",
       "block 1: a block header of 1010792557 bytes: not a PBF file, or a broken one"},
  };
  const std::string out = dir.file("out.dat");
  vt::write_file(out, ",Old,,1,2,3\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    vt::write_file(dir.file(c.file), c.content);
    vt::RunResult r = vt::run(peaks_binary, {"-o", out, c.file}, {}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string start = std::string("vardel-peaks: ") + c.file + ": " + c.reason;
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(vt::read_file(out), ",Old,,1,2,3\n");
  }
}

// URLs are refused without a child process that would fetch them (a curl of the test's own
// leaves a mark), FIFOs without blocking, devices without reading. Each run has a time limit.
TEST(Peaks, OnlyLocalRegularFilesAreRead) {
  vt::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
  vt::write_file(dir.file("bin/curl"), "#!/bin/sh\ntouch '" + dir.file("curl-ran") + "'\n");
  ASSERT_EQ(chmod(dir.file("bin/curl").c_str(), 0755), 0);
  for (const char *fifo : {"fifo.osm", "fifo.osm.pbf", "fifo.geojson"})
    ASSERT_EQ(mkfifo(dir.file(fifo).c_str(), 0644), 0);
  const std::string url = "a URL: only local files are read";
  const std::string not_regular = "not a regular file";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:9/peaks.osm", url},
      {"https://127.0.0.1:9/peaks.osm.pbf", url},
      {"ftp://127.0.0.1:9/peaks.osm.bz2", url},
      {"http://127.0.0.1:9/peaks.geojson", url},
      {"file://" + dir.file("fifo.osm"), url},
      {"fifo.osm", not_regular},
      {"fifo.osm.pbf", not_regular},
      {"fifo.geojson", not_regular},
      {"/dev/zero", not_regular},
  };
  const char *path = getenv("PATH");
  const std::map<std::string, std::string> env = {
      {"PATH", dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    vt::RunResult r = vt::run(TIMEOUT, {"-k", "5", "20", peaks_binary, "-o", "out.dat", c.first},
                              env, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vardel-peaks: " + c.first + ": " + c.second + "\n");
  }
  EXPECT_NE(access(dir.file("curl-ran").c_str(), F_OK), 0) << "curl was started";
  EXPECT_NE(access(dir.file("out.dat").c_str(), F_OK), 0);
}

// Requested help goes to standard output with status 0, while a wrong command line puts the usage
// on standard error with status 1. This differs from vardel itself, where an unknown option gives
// status 0.
TEST(Peaks, CommandLine) {
  vt::RunResult r = vt::run(peaks_binary, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: vardel-peaks ", 0), 0u);
  r = vt::run(peaks_binary, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("vardel-peaks ") + VARDEL_PROJECT_VERSION + "\n");
  // The rows are no arguments, an unknown option and -o without its file. The first has its type
  // spelled out because the element type of the list cannot be deduced from bare braces. a.osm
  // need not exist, as the unknown option is refused with the usage text.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"-x", "a.osm"}, {"-o"}}) {
    r = vt::run(peaks_binary, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("usage: vardel-peaks ", 0), 0u);
  }
}

} // namespace
