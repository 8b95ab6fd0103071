// The real vardel binary in position export mode (-p): the printed line, the rounding of the
// height, the name field, and pictures without a usable position.

#include "Angles.h"
#include "Hill.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A record with the given height after latitude 47.25 and longitude 11.5.
std::string record_with(const std::string &lat, const std::string &height) {
  return "vardel: longitude 11.500000, latitude " + lat + ", height " + height +
         ", direction 182.500000, nick -1.250000, tilt 0.400000, focal_length_35mm 50.000000, "
         "projection type 0, k0 0.000000, k1 0.000000, x0 0.000000";
}

// A picture in `dir` carrying `comment`, written from the Canon fixture (EXIF without GPS).
std::string picture_with_comment(const vt::TempDir &dir, const std::string &name,
                                 const std::string &comment) {
  std::string path = dir.file(name);
  vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), path);
  vt::set_comment(path, comment);
  return path;
}

TEST(PositionExport, PrintsOneDataFileLineWithTheHeightRoundedHalfToEven) {
  vt::TempDir dir;
  struct Row {
    const char *height;
    const char *printed;
  } rows[] = {
      {"12.5", "12"},   {"13.5", "14"},   {"-2.5", "-2"},   {"0.5", "0"},
      {"574.4", "574"}, {"574.6", "575"}, {"-430", "-430"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.height);
    std::string path = picture_with_comment(dir, "p.jpg", record_with("47.25", row.height));
    vt::RunResult r = vt::run_vardel({"-p", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "," + path + ",,47.250000,11.500000," + row.printed + "\n");
  }
}

TEST(PositionExport, TakesThePositionFromExifWithItsSigns) {
  vt::TempDir dir;
  std::string path = dir.file("south.jpg");
  vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), path);
  vt::set_exif(path, {{"Exif.GPSInfo.GPSLatitude", "33/1 51/1 2156/100"},
                      {"Exif.GPSInfo.GPSLatitudeRef", "S"},
                      {"Exif.GPSInfo.GPSLongitude", "151/1 12/1 3000/100"},
                      {"Exif.GPSInfo.GPSLongitudeRef", "W"},
                      {"Exif.GPSInfo.GPSAltitude", "4305/10"},
                      {"Exif.GPSInfo.GPSAltitudeRef", "1"}});
  // 33° 51' 21.56" = 33.8559889°, 151° 12' 30" = 151.2083333°; -430.5 m rounds to even -430.
  vt::RunResult r = vt::run_vardel({"-p", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "," + path + ",,-33.855989,-151.208333,-430\n");
}

TEST(PositionExport, NameFieldIsTheArgumentAsGiven) {
  vt::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  picture_with_comment(dir, "sub/p.jpg", record_with("47.25", "1000"));
  for (const char *arg : {"sub/p.jpg", "./sub/p.jpg", "sub//p.jpg"}) {
    SCOPED_TRACE(arg);
    vt::RunResult r = vt::run_vardel({"-p", arg}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(",") + arg + ",,47.250000,11.500000,1000\n");
  }
}

// A name with commas, CR or LF still gives a line of six fields: each of them is printed as a
// space, and the data-file reader reads the line back as one hill of that name at the position.
TEST(PositionExport, NameFieldHoldsNoFieldOrLineSeparator) {
  vt::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Tal, Ost").c_str(), 0755), 0);
  struct Row {
    const char *arg;  // the picture's path, relative to the folder
    const char *name; // the name field expected
  } rows[] = {
      {"Gipfel, Nord.jpg", "Gipfel  Nord.jpg"},       {"Gipfel\nNord.jpg", "Gipfel Nord.jpg"},
      {"Gipfel\r\n,Nord,.jpg", "Gipfel   Nord .jpg"}, {",,,.jpg", "   .jpg"},
      {"Tal, Ost/p.jpg", "Tal  Ost/p.jpg"},
  };
  // Degrees read back: the reader's conversion to radians and ours back cost a few units in the
  // last place of numbers of about 50.
  const double degrees = 1e-12;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The demo picture carries the position 46.858227, 10.792200, 3494 m.
    vt::copy_file(VARDEL_SOURCE_DIR "/data/demo/demo.jpg", dir.file(row.arg));
    vt::RunResult r = vt::run_vardel({"-p", row.arg}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(",") + row.name + ",,46.858227,10.792200,3494\n");

    vt::write_file(dir.file("line.dat"), r.out);
    Hills hills;
    ASSERT_EQ(hills.load(dir.file("line.dat").c_str()), 0);
    ASSERT_EQ(hills.get_num(), 1);
    EXPECT_STREQ(hills.get(0)->name, row.name);
    EXPECT_NEAR(angles::rad2deg(hills.get(0)->phi), 46.858227, degrees);
    EXPECT_NEAR(angles::rad2deg(hills.get(0)->lam), 10.7922, degrees);
    EXPECT_EQ(hills.get(0)->height, 3494.0);
    hills.clobber();
  }
}

TEST(PositionExport, WithoutAUsablePositionPrintsNothingAndFails) {
  vt::TempDir dir;
  // A record value out of its range is reported and absent; EXIF has no position to fill in.
  auto invalid = [&](const char *key, const char *name) {
    return std::string("invalid value for ") + key + " in " + dir.file(name) + "\n";
  };
  struct Row {
    const char *what;
    std::string path;
    std::string err_before; // what the metadata reading reports first
    const char *verdict;    // "position", "altitude" (missing) or "range"
  } rows[] = {
      // GPS latitude and longitude, but no altitude.
      {"no height", dir.file("gps.jpg"), "", "altitude"},
      {"no EXIF", vt::camera_jpeg("image01088.jpg"),
       vt::camera_jpeg("image01088.jpg") + ": No Exif data found in the file", "position"},
      {"missing file", dir.file("missing.jpg"), "Error reading metadata\nError reading metadata\n",
       "position"},
      {"no picture", dir.file("notes.jpg"), "Error reading metadata\nError reading metadata\n",
       "position"},
      {"height nan", picture_with_comment(dir, "nan.jpg", record_with("47.25", "nan")), "",
       "altitude"},
      {"height inf", picture_with_comment(dir, "inf.jpg", record_with("47.25", "inf")),
       invalid("height", "inf.jpg"), "altitude"},
      {"height beyond the range", picture_with_comment(dir, "big.jpg", record_with("47.25", "3e9")),
       invalid("height", "big.jpg"), "altitude"},
      {"latitude -inf", picture_with_comment(dir, "lat.jpg", record_with("-inf", "100")),
       invalid("latitude", "lat.jpg"), "position"},
      // An EXIF altitude is any rational: 2^32 - 1 m does not fit the printed integer.
      {"altitude beyond int", dir.file("high.jpg"), "", "range"},
  };
  vt::copy_file(vt::camera_jpeg("DSCN0010.jpg"), dir.file("gps.jpg"));
  vt::copy_file(vt::camera_jpeg("DSCN0010.jpg"), dir.file("high.jpg"));
  vt::set_exif(dir.file("high.jpg"), {{"Exif.GPSInfo.GPSAltitude", "4294967295/1"}});
  vt::write_file(dir.file("notes.jpg"), "not a picture\n");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::RunResult r = vt::run_vardel({"-p", row.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string verdict = row.verdict;
    std::string line = verdict == "position" ? "export: No position stored in " + row.path + ".\n"
                       : verdict == "altitude"
                           ? "export: No altitude stored in " + row.path + ".\n"
                           : "export: Position stored in " + row.path + " is out of range.\n";
    EXPECT_EQ(r.err, row.err_before + line);
  }
}

} // namespace
