// The ele values and names of OpenStreetMap peaks as the data file takes them, and the nodes the
// XML reader takes.

#include "OsmReaders.h"
#include "PeakList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each row: the ele text and the height in metres it gives (NaN: skipped). Expected values by
// hand; feet at 0.3048 m exactly.
TEST(PeakList, EleValues) {
  const struct {
    const char *text;
    double metres;
  } rows[] = {
      {"3768", 3768.0},
      {"2505 m", 2505.0},
      {"2505m", 2505.0},
      {" 2505.5 ", 2505.5},
      {"8200 ft", 8200 * 0.3048},
      {"-12", -12.0},
      {".5", 0.5},
      {"ca. 3000", NAN},
      {"3000-3100", NAN},
      {"3,768", NAN},
      {"2505 km", NAN},
      {"~2500", NAN},
      {"", NAN},
      {"m", NAN},
      {"12000", NAN},    // above the highest height the data file reader takes
      {"40000 ft", NAN}, // 12192 m
      {"nan", NAN},
      {"1e3", NAN},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    const double h = peaks::parse_ele(row.text);
    if (std::isnan(row.metres))
      EXPECT_TRUE(std::isnan(h)) << h;
    else
      EXPECT_DOUBLE_EQ(h, row.metres);
  }
}

TEST(PeakList, NamesForTheDataFile) {
  const std::string x199(199, 'x');
  const struct {
    std::string name, field;
  } rows[] = {
      {"Wildspitze", "Wildspitze"},
      {"Piz, Test", "Piz - Test"},
      {"Piz ,Test", "Piz - Test"},
      {"A,B", "A - B"},
      {"Line\nbreak\tand tab", "Line break and tab"},
      {"  blanks  ", "blanks"},
      {",", ""},
      {"  ", ""},
      {"Großer Löffler", "Großer Löffler"},
      // At most 200 bytes, cut before a UTF-8 sequence that does not fit whole ("é" is 2
      // bytes, "€" 3), and without the blanks the cut leaves at the end.
      {std::string(3995, 'x'), std::string(200, 'x')},
      {x199 + "é", x199},
      {x199.substr(1) + "é", x199.substr(1) + "é"},
      {x199.substr(1) + "€", x199.substr(1)},
      {std::string(198, 'x') + ",y", std::string(198, 'x') + " -"}, // the field counts
      {std::string(150, 'x') + std::string(100, ' ') + "y", std::string(150, 'x')},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name.substr(0, 40));
    EXPECT_EQ(peaks::data_file_name(row.name), row.field);
  }
}

// The XML reader takes the nodes of <osm>, and of <create> and <modify> in <osmChange>; not
// deleted nodes, nodes without a position, nor ways and relations tagged as peaks.
TEST(PeakList, XmlReaderTakesOnlyNodesThatExist) {
  const std::string tags = "<tag k=\"natural\" v=\"peak\"/><tag k=\"ele\" v=\"1000\"/>";
  auto node = [&](const std::string &name, const std::string &attributes) {
    return "<node " + attributes + ">" + tags + "<tag k=\"name\" v=\"" + name + "\"/></node>";
  };
  const struct {
    const char *what;
    std::string xml;
    std::vector<std::string> peaks; // "name lat lon"
  } rows[] = {
      {"osm",
       "<osm version=\"0.6\"><bounds minlat=\"1e308\"/>" +
           node("A", "id=\"1\" lat=\"47.12345678\" lon=\"-11\"") +
           node("Gone", "id=\"2\" lat=\"47\" lon=\"11\" visible=\"false\"") +
           node("Nowhere", "id=\"3\"") + "<way id=\"4\"><nd ref=\"1\"/>" + tags +
           "<tag k=\"name\" v=\"Way\"/></way></osm>",
       {"A 47.1234568 -11.0000000"}},
      {"osmChange",
       "<osmChange version=\"0.6\"><create>" + node("New", "id=\"1\" lat=\"46\" lon=\"8\"") +
           "</create><delete>" + node("Old", "id=\"2\" lat=\"46.5\" lon=\"8\"") +
           "</delete><modify>" + node("Moved", "id=\"3\" lat=\"46.9\" lon=\"8\"") +
           "</modify></osmChange>",
       {"New 46.0000000 8.0000000", "Moved 46.9000000 8.0000000"}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    peaks::PeakList list({});
    peaks::MemorySource in(row.xml.data(), row.xml.size());
    peaks::read_osm_xml(in, list);
    std::vector<std::string> got;
    for (const peaks::Peak &p : list.peaks()) {
      char buf[128];
      snprintf(buf, sizeof(buf), "%s %.7f %.7f", p.name.c_str(), p.lat, p.lon);
      got.push_back(buf);
    }
    EXPECT_EQ(got, row.peaks);
  }
}

} // namespace
