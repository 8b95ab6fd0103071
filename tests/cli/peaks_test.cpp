// The real vardel-peaks binary on OpenStreetMap data made here: an .osm XML file written as
// text, the same nodes as .osm.pbf written by libosmium, and GeoJSON as three common exports
// write it. Its data files are read back by the program's own loader.

#include "Angles.h"
#include "Hill.h"
#include "TestSupport.h"

#include <osmium/builder/attr.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/memory/buffer.hpp>

#include <gtest/gtest.h>

#include <cmath>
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

// libosmium picks the output format from the file name, so `path` has to end in .osm.pbf.
void write_osm_pbf(const std::string &path) {
  using namespace osmium::builder::attr;
  // 4096 is only the starting size; without auto_grow a longer node table would end in a
  // buffer-full exception.
  osmium::memory::Buffer buffer{4096, osmium::memory::Buffer::auto_grow::yes};
  for (const Node &n : nodes) {
    // osmium::Location takes the longitude first, the reverse of Node. Swapped values would still
    // be valid positions here, so the writer would not complain.
    osmium::builder::add_node(buffer, _id(n.id), _version(1),
                              _location(osmium::Location{n.lon, n.lat}), _tags(n.tags));
  }
  osmium::io::Writer writer{path, osmium::io::overwrite::allow};
  writer(std::move(buffer));
  // Closing explicitly flushes the file and lets a write error surface as an exception; the
  // destructor would swallow it.
  writer.close();
}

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
