// vardel -E and -e with -f: every format read back with Python's own parsers (json, csv,
// xml.etree; tests/cli/export_rows.py) lists the hills of the text export, names that need
// quoting or escaping survive, the KML camera is the picture's, and an unknown format is refused.

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Splits `text` into lines, and each line into its tab-separated fields.
std::vector<std::vector<std::string>> table(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::vector<std::string> fields;
    size_t f = start;
    for (;;) {
      size_t tab = text.find('\t', f);
      if (tab == std::string::npos || tab > end) {
        fields.push_back(text.substr(f, end - f));
        break;
      }
      fields.push_back(text.substr(f, tab - f));
      f = tab + 1;
    }
    rows.push_back(fields);
    start = end + 1;
  }
  return rows;
}

// The calibrated picture of the text export's test (1000 × 800, 46.5° N 8.0° E, 1500 m,
// bearing 64°, scale 1000 px), here with nick 2° and tilt 1.5°, and a data file around it.
class ExportFormats : public ::testing::Test {
protected:
  void SetUp() override {
    image = dir.file("calibrated.jpg");
    vt::write_jpeg(image, 1000, 800, [](int, int) { return 0x7090b0u; });
    vt::set_comment(image, "vardel: longitude 8.000000, latitude 46.500000, height 1500.000000, "
                           "direction 64.000000, nick 2.000000, tilt 1.500000, "
                           "focal_length_35mm 35.000000, projection type 0, k0 0.000000, "
                           "k1 0.000000, x0 0.000000");
    data = dir.file("peaks.dat");
    vt::write_file(data, ",Piz Alpha,,46.6,8.3,3500\n"
                         ",Piz \"Beta\",,46.65,8.2,3300\n"   // a quote: CSV and JSON escape it
                         ",Gro\xdf Gamma,,46.62,8.25,3200\n" // Latin-1, not UTF-8
                         ",Piz Delta,,46.3,7.9,3400\n");     // behind the camera
  }

  // The export of `args` in `format`, read back by export_rows.py; its rows.
  std::vector<std::vector<std::string>> rows_of(const std::string &format,
                                                std::vector<std::string> args) {
    args.insert(args.begin(), {"-f", format});
    vt::RunResult r = vt::run_vardel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = dir.file("export." + format);
    vt::write_file(out, r.out);
    vt::RunResult p =
        vt::run(PYTHON3, {VARDEL_SOURCE_DIR "/tests/cli/export_rows.py", format, out});
    EXPECT_EQ(p.status, 0) << format << ": " << p.err << "\n" << r.out;
    return table(p.out);
  }

  vt::TempDir dir;
  std::string image, data;
};

TEST_F(ExportFormats, TsvIsTheDefaultWithTheSameBytes) {
  vt::RunResult plain = vt::run_vardel({"-d", data, "-E", image});
  vt::RunResult tsv = vt::run_vardel({"-d", data, "-f", "tsv", "-E", image});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(tsv.status, 0);
  EXPECT_EQ(tsv.out, plain.out);
  EXPECT_EQ(tsv.err, plain.err);
}

TEST_F(ExportFormats, EveryFormatListsTheHillsOfTheTextExport) {
  const std::vector<std::string> args = {"-d", data, "-E", image};
  auto tsv = rows_of("tsv", args);
  ASSERT_EQ(tsv.size(), 3u); // Alpha, Beta, Gamma; Delta is behind the camera
  // The position each format gives, from the data file (longitude, latitude, 7 decimals).
  const std::map<std::string, std::pair<std::string, std::string>> positions = {
      {"Piz Alpha", {"8.3000000", "46.6000000"}},
      {"Piz \"Beta\"", {"8.2000000", "46.6500000"}},
      {"Gro\xef\xbf\xbd Gamma", {"8.2500000", "46.6200000"}}};
  for (const char *format : {"geojson", "kml", "csv"}) {
    SCOPED_TRACE(format);
    auto rows = rows_of(format, args);
    if (std::string(format) == "kml") {
      ASSERT_FALSE(rows.empty());
      rows.erase(rows.begin()); // the camera line
    }
    ASSERT_EQ(rows.size(), tsv.size());
    for (size_t i = 0; i < rows.size(); i++) {
      SCOPED_TRACE(i);
      ASSERT_EQ(rows[i].size(), 7u);
      // Name (the JSON and XML formats need UTF-8: the Latin-1 byte became U+FFFD), height,
      // x, y, distance as the text export has them.
      std::string name = tsv[i][0];
      if (std::string(format) != "csv" && name == "Gro\xdf Gamma")
        name = "Gro\xef\xbf\xbd Gamma";
      EXPECT_EQ(rows[i][0], name);
      for (int k = 1; k < 5; k++)
        EXPECT_EQ(rows[i][k], tsv[i][k]) << "field " << k;
      if (std::string(format) != "csv") {
        ASSERT_EQ(positions.count(rows[i][0]), 1u) << rows[i][0];
        EXPECT_EQ(rows[i][5], positions.at(rows[i][0]).first);
        EXPECT_EQ(rows[i][6], positions.at(rows[i][0]).second);
      }
    }
  }
}

TEST_F(ExportFormats, KmlCameraIsThePicturesView) {
  auto rows = rows_of("kml", {"-d", data, "-E", image});
  ASSERT_FALSE(rows.empty());
  // Hand-derived: heading = direction 64°, KML tilt = 90° + nick 2°, roll = −tilt; half the
  // field of view atan(500 / 1000) = 26.5651° across and atan(400 / 1000) = 21.8014° up and
  // down; the overlay links the picture as it was named.
  const std::vector<std::string> camera = {
      "camera",   "8.0000000", "46.5000000", "1500.0",  "64.0000", "92.0000",  "-1.5000",
      "-26.5651", "26.5651",   "-21.8014",   "21.8014", image,     "rectangle"};
  EXPECT_EQ(rows[0], camera);
}

TEST_F(ExportFormats, GpxExportFileWithNamesToQuote) {
  // A name with a comma, quotes and an ampersand: only a GPX file can hold a comma in a name.
  const std::string gpx = dir.file("points.gpx");
  vt::write_file(gpx, "<?xml version=\"1.0\"?>\n"
                      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      " <wpt lat=\"46.62\" lon=\"8.25\"><ele>2000</ele>"
                      "<name>Hut \"Q\", A &amp; B</name></wpt>\n"
                      " <wpt lat=\"46.61\" lon=\"8.24\"><name>no height</name></wpt>\n"
                      "</gpx>\n");
  for (const char *format : {"csv", "geojson", "kml"}) {
    SCOPED_TRACE(format);
    auto rows = rows_of(format, {"-d", data, "-e", gpx, image});
    if (std::string(format) == "kml")
      rows.erase(rows.begin());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Hut \"Q\", A & B");
    EXPECT_EQ(rows[0][1], "2000");
  }
  vt::RunResult r = vt::run_vardel({"-d", data, "-e", gpx, image});
  EXPECT_NE(r.err.find(gpx + ": 1 point without ele, skipped\n"), std::string::npos) << r.err;
}

// A GPX name may hold line breaks and tabs, which would split a row of the text export: there
// they become blanks (the other formats escape them, GpxExportFileWithNamesToQuote).
TEST_F(ExportFormats, TextExportKeepsANameWithLineBreaksOnOneRow) {
  const std::string gpx = dir.file("breaks.gpx");
  vt::write_file(gpx, "<gpx version=\"1.1\"><wpt lat=\"46.62\" lon=\"8.25\"><ele>2000</ele>"
                      "<name>Line1&#10;Line2,comma&#9;tab&#13;&#10;end</name></wpt></gpx>\n");
  auto rows = rows_of("tsv", {"-d", data, "-e", gpx, image});
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 7u);
  EXPECT_EQ(rows[0][0], "Line1 Line2,comma tab  end");
  EXPECT_EQ(rows[0][1], "2000");
}

TEST_F(ExportFormats, UnknownFormatGivesUsageAndStatus1) {
  const std::string usage = vt::read_file(VARDEL_FIXTURES "/usage.txt");
  for (const char *format : {"xml", "TSV", "", "json"}) {
    SCOPED_TRACE(format);
    vt::RunResult r = vt::run_vardel({"-d", data, "-f", format, "-E", image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
  }
}

} // namespace
