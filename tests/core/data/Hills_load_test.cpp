// Hills::load: the data and track file reader, its record layouts, line pieces and failures.

#include "Angles.h"
#include "Hill.h"
#include "strsep.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

namespace {

using angles::deg2rad;
using angles::pi;

// Loads `content` from a temporary file into a fresh list (owned by the fixture).
class LoadTest : public ::testing::Test {
protected:
  ~LoadTest() override { list.clobber(); }
  int load(const std::string &content) {
    std::string path = dir.file("data.dat");
    vt::write_file(path, content);
    return list.load(path.c_str());
  }
  vt::TempDir dir;
  Hills list;
};

TEST(strsep, SplitsFieldsAndEndsWithNull) {
  char text[] = ",a,,b";
  char *rest = text;
  const char *expected[] = {"", "a", "", "b"};
  for (const char *e : expected) {
    char *tok = strsep(&rest, ",");
    ASSERT_NE(tok, nullptr);
    EXPECT_STREQ(tok, e);
  }
  EXPECT_EQ(rest, nullptr);
  EXPECT_EQ(strsep(&rest, ","), nullptr);
}

// A line of the file and what it must give: the name (null: the line is skipped) and the
// position in degrees and metres. Expected values are the numbers written in the line.
struct LineCase {
  const char *what;
  std::string line;
  const char *name;
  double lat, lon, height;
};

TEST_F(LoadTest, RecordLayouts) {
  const LineCase cases[] = {
      {"six fields", ",Piz Alpha,,46.5,8.25,950\n", "Piz Alpha", 46.5, 8.25, 950},
      {"three fields: a track point", "46.5,8.0,950\n", "", 46.5, 8.0, 950},
      {"four fields skipped", "46.5,8.0,950,1\n", nullptr, 0, 0, 0},
      {"blank line skipped", "\n", nullptr, 0, 0, 0},
      {"blanks kept in the name", ", Piz  Beta ,,46,8,1\n", " Piz  Beta ", 46, 8, 1},
      {"CRLF line end", ",Gamma,,46.1,8.2,3000\r\n", "Gamma", 46.1, 8.2, 3000},
      {"no line end at file end", ",Delta,,-33.5,-70.25,12", "Delta", -33.5, -70.25, 12},
      {"units and blanks after numbers", ",Eps,, 46.5 N, 8.5E,2505 m\n", "Eps", 46.5, 8.5, 2505},
      {"header row becomes a hill at 0", "id,name,x,lat,lon,ele\n", "name", 0, 0, 0},
      {"first and third fields ignored", "x,Zeta,y,1,2,3\n", "Zeta", 1, 2, 3},
      {"ten fields skipped", ",a,,1,2,3,4,5,6,7\n", nullptr, 0, 0, 0},
      {"eleven fields skipped", ",a,,1,2,3,4,5,6,7,8\n", nullptr, 0, 0, 0},
      {"NUL ends the piece", std::string(",Eta,,1,2,3\0,,,,\n", 17), "Eta", 1, 2, 3},
      {"UTF-8 name byte for byte",
       ",Wei\xc3\x9f"
       "kugel,,46.79,10.73,3739\n",
       "Wei\xc3\x9f"
       "kugel",
       46.79, 10.73, 3739},
      {"invalid UTF-8 kept", ",\xff\xfe,,1,2,3\n", "\xff\xfe", 1, 2, 3},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    list.clobber();
    ASSERT_EQ(load(row.line), 0);
    if (!row.name) {
      EXPECT_EQ(list.get_num(), 0);
      continue;
    }
    ASSERT_EQ(list.get_num(), 1);
    const Hill *h = list.get(0);
    EXPECT_STREQ(h->name, row.name);
    // Exactly value · (π/180): the same product the panorama forms for a viewpoint in degrees.
    EXPECT_EQ(h->phi, deg2rad(row.lat));
    EXPECT_EQ(h->lam, deg2rad(row.lon));
    EXPECT_EQ(h->height, row.height);
    EXPECT_EQ(h->flags, 0);
  }
}

TEST_F(LoadTest, MixedFileKeepsOrderAndAppends) {
  const std::string content = "# peaks of the test region\n"
                              "name,lat,lon,height,source\n"
                              ",A,,46.0,8.0,1000\n"
                              "46.1,8.1,1100\n"
                              "\n"
                              ",B,,46.2,8.2,1200\n";
  ASSERT_EQ(load(content), 0);
  ASSERT_EQ(list.get_num(), 3);
  EXPECT_STREQ(list.get(0)->name, "A");
  EXPECT_STREQ(list.get(1)->name, "");
  EXPECT_STREQ(list.get(2)->name, "B");
  ASSERT_EQ(list.load(dir.file("data.dat").c_str()), 0); // the same file again: every hill twice
  ASSERT_EQ(list.get_num(), 6);
  EXPECT_STREQ(list.get(5)->name, "B");
  EXPECT_NE(list.get(5), list.get(2));
}

TEST_F(LoadTest, LongLinesAreReadInPiecesOf3999Bytes) {
  // The first 3999 bytes are one piece (one field: skipped); the rest of the line is a piece of
  // its own and here happens to be a record.
  std::string line = std::string(3999, 'x') + ",Tail,,1,2,3\n";
  // A megabyte line of commas: every piece has more than ten fields and is skipped.
  std::string commas = std::string(1 << 20, ',') + "\n";
  ASSERT_EQ(load(line + commas + ",After,,4,5,6\n"), 0);
  ASSERT_EQ(list.get_num(), 2);
  EXPECT_STREQ(list.get(0)->name, "Tail");
  EXPECT_STREQ(list.get(1)->name, "After");
}

// A number field's text and the value it gives: white space before it, one sign, the longest
// number that follows (decimal, hexadecimal, inf, nan), trailing text ignored; 0 when nothing
// is a number. Values out of range give ±∞ or 0 as the C library's strtod does.
struct NumberCase {
  const char *text;
  double value;
};

TEST_F(LoadTest, NumberForms) {
  const double inf = HUGE_VAL;
  const NumberCase cases[] = {
      {"3768", 3768},
      {"46.885243", 46.885243},
      {"-70.25", -70.25},
      {"+46.5", 46.5},
      {"  46.5", 46.5},
      {"\t\v\f-12", -12},
      {"2505 m", 2505},
      {"46.5N", 46.5},
      {"1.5x", 1.5},
      {"1e-5x", 1e-5},
      {".5", 0.5},
      {"5.", 5},
      {"-.5e1", -5},
      {"1.e5", 1e5},
      {"1e1", 10},
      {"1e", 1},
      {"1e+", 1},
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"", 0},
      {" ", 0},
      {"abc", 0},
      {"-", 0},
      {"+", 0},
      {".", 0},
      {"-.", 0},
      {"+-5", 0},
      {"--5", 0},
      {"- 5", 0},
      {"0x10", 16},
      {"0X1a", 26},
      {"-0x1p4", -16},
      {"0x.8", 0.5},
      {"0x", 0},
      {"0xg", 0},
      {"00x10", 0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"infinit", inf},
      {"INF", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"4e-320", 4e-320}, // below the normal range: rounded to a subnormal
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      // More digits than a double holds, and halfway cases: rounded to nearest, ties to even.
      {"123456789012345", 123456789012345.0},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"0.1000000000000000055511151231257827", 0.1},
      {"0.0000000000000000000001", 1e-22},
      {"1.00000000000000000000000000000000000001", 1},
  };
  // Each form as the height of one record; a value outside the heights the reader accepts
  // (-500 to 9000 m) skips its record, so the row is checked by the skip. The latitude field
  // reads every form without a range: there each value must come through.
  std::string content;
  for (const auto &row : cases)
    content += std::string(",n,,0,0,") + row.text + "\n";
  ASSERT_EQ(load(content), 0);
  int next = 0;
  for (const auto &row : cases) {
    SCOPED_TRACE(row.text);
    if (!(row.value >= Hills::lowest_height && row.value <= Hills::highest_height))
      continue; // skipped: the next hill is the next row's
    ASSERT_LT(next, list.get_num());
    const double got = list.get(next++)->height;
    EXPECT_EQ(got, row.value);
    EXPECT_EQ(std::signbit(got), std::signbit(row.value));
  }
  EXPECT_EQ(next, list.get_num());
  list.clobber();
  content.clear();
  for (const auto &row : cases)
    content += std::string(",n,,") + row.text + ",0,0\n";
  ASSERT_EQ(load(content), 0);
  ASSERT_EQ(list.get_num(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < list.get_num(); i++) {
    SCOPED_TRACE(cases[i].text);
    const double got = list.get(i)->phi;
    EXPECT_EQ(got, angles::deg2rad(cases[i].value));
    EXPECT_EQ(std::signbit(got), std::signbit(cases[i].value));
  }

  // NaN in any case and with a payload, its sign kept; a NaN height skips the record.
  list.clobber();
  ASSERT_EQ(load(",n,,nan,-nan,1000\n,m,,1,2,NaN(123)\n"), 0);
  ASSERT_EQ(list.get_num(), 1);
  EXPECT_TRUE(std::isnan(list.get(0)->phi));
  EXPECT_FALSE(std::signbit(list.get(0)->phi));
  EXPECT_TRUE(std::isnan(list.get(0)->lam));
  EXPECT_TRUE(std::signbit(list.get(0)->lam));
}

TEST_F(LoadTest, HeightsOutOfRangeAreReportedPerLineAndSkipped) {
  // Hills and track points alike: -500 and 9000 m are accepted, beyond and NaN are not; the
  // message names the file and the line (counted from 1).
  testing::internal::CaptureStderr();
  ASSERT_EQ(load(",Low,,46,10,-500\n,High,,46,10,9000\n,Absurd,,46,10,100000\n"
                 "46.1,10.1,9000.5\n46.2,10.2,nan\n46.3,10.3,-501\n46.4,10.4,2000\n"),
            0);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(list.get_num(), 3);
  EXPECT_STREQ(list.get(0)->name, "Low");
  EXPECT_STREQ(list.get(1)->name, "High");
  EXPECT_EQ(list.get(2)->height, 2000);
  const std::string f = dir.file("data.dat");
  EXPECT_EQ(err, f + ":3: height 100000 m is out of range, line skipped\n" + f +
                     ":4: height 9000.5 m is out of range, line skipped\n" + f +
                     ":5: height nan m is out of range, line skipped\n" + f +
                     ":6: height -501 m is out of range, line skipped\n");
}

TEST_F(LoadTest, NumbersConvertBitForBitAsAtof) {
  // Random decimals of the forms data files hold (and some they rarely do), each line's values
  // compared bit for bit with the C library's atof of the same text.
  std::mt19937 rng = vt::test_rng();
  const char *forms[] = {"%.6f", "%.0f", "%.15g", "%.17g", "%.3e", "%+.10f", " %.2f m", "%.25f"};
  std::vector<std::string> texts;
  std::string content;
  for (int i = 0; i < 20000; i++) {
    double v = std::uniform_real_distribution<double>(-200, 9000)(rng);
    if (i % 5 == 0)
      v = std::ldexp(v, static_cast<int>(rng() % 80) - 40);
    char text[80];
    snprintf(text, sizeof(text), forms[rng() % 8], v);
    texts.push_back(text);
    // Scaled values beyond 9000 m would skip the record: those go into the height as 0.
    const bool height_ok = atof(text) >= -500 && atof(text) <= 9000;
    content += std::string(",p,,") + text + "," + text + "," + (height_ok ? text : "0") + "\n";
  }
  ASSERT_EQ(load(content), 0);
  ASSERT_EQ(list.get_num(), 20000);
  for (int i = 0; i < 20000; i++) {
    SCOPED_TRACE(texts[i]);
    const double v = atof(texts[i].c_str());
    ASSERT_EQ(list.get(i)->height, v >= -500 && v <= 9000 ? v : 0.0);
    ASSERT_EQ(list.get(i)->phi, deg2rad(v));
    ASSERT_EQ(list.get(i)->lam, deg2rad(v));
  }
}

TEST_F(LoadTest, BinaryGarbageLoadsWithoutFault) {
  std::mt19937 rng = vt::test_rng();
  std::string junk;
  for (int i = 0; i < 200000; i++) {
    unsigned v = rng() % 256;
    junk.push_back(static_cast<char>(v < 32 && v != '\n' && rng() % 2 ? ',' : v));
  }
  EXPECT_EQ(load(junk), 0);
}

TEST(HillsLoad, FileThatCannotBeOpened) {
  vt::TempDir dir;
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.file("missing.dat"), "fopen: No such file or directory\n"},
      {dir.path(), dir.path() + " is not a regular file.\n"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.path);
    Hills list;
    Hill keep("keep", 0, 0, 0);
    list.add(&keep);
    testing::internal::CaptureStderr();
    EXPECT_EQ(list.load(row.path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
    ASSERT_EQ(list.get_num(), 1);
    EXPECT_EQ(list.get(0), &keep);
  }
}

TEST(HillsLoad, ShippedDataFile) {
  Hills list;
  ASSERT_EQ(list.load(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  EXPECT_EQ(list.get_num(), 3733); // one hill per line of the file
  const Hill *wildspitze = nullptr;
  for (int i = 0; i < list.get_num(); i++)
    if (!strcmp(list.get(i)->name, "Wildspitze"))
      wildspitze = list.get(i);
  ASSERT_NE(wildspitze, nullptr);
  // The line ",Wildspitze,,46.885243,10.867279,3768".
  EXPECT_EQ(wildspitze->phi, deg2rad(46.885243));
  EXPECT_EQ(wildspitze->lam, deg2rad(10.867279));
  EXPECT_EQ(wildspitze->height, 3768);
  list.clobber();
}

} // namespace
