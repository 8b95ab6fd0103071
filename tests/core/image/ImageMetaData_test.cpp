// ImageMetaData: the parameter record (reading, writing, round trip), loading real camera
// pictures and pictures written here with exiv2, saving through a temporary copy, bad input.

#include "ImageMetaData.h"

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const double nan_ = NAN;

// A complete record with every value different, as the program writes it.
const std::string full_record =
    "vardel: longitude 11.500000, latitude 47.250000, height 574.000000, direction 182.500000, "
    "nick -1.250000, tilt 0.400000, focal_length_35mm 50.000000, projection type 1, k0 0.010000, "
    "k1 -0.020000, x0 3.000000";

// The record text up to and including the value after `label`.
std::string record_through(const std::string &label) {
  size_t at = full_record.find(label);
  size_t end = full_record.find(',', at);
  return full_record.substr(0, end == std::string::npos ? full_record.size() : end);
}

// The eleven record values and the projection type of an object, in record order.
struct Record {
  double lon, lat, height, dir, nick, tilt, f35;
  int proj;
  double k0, k1, x0;
};

Record record_of(const ImageMetaData &md) {
  Record r;
  r.lon = md.longitude();
  r.lat = md.latitude();
  r.height = md.height();
  r.dir = md.direction();
  r.nick = md.nick();
  r.tilt = md.tilt();
  r.f35 = md.focal_length_35mm();
  r.proj = md.projection_type();
  md.distortion_params(&r.k0, &r.k1, &r.x0);
  return r;
}

void set_record(ImageMetaData *md, const Record &r) {
  md->longitude(r.lon);
  md->latitude(r.lat);
  md->height(r.height);
  md->direction(r.dir);
  md->nick(r.nick);
  md->tilt(r.tilt);
  md->focal_length_35mm(r.f35);
  md->projection_type(r.proj);
  md->distortion_params(r.k0, r.k1, r.x0);
}

// Equal values, or both absent (NaN). Exact comparison is right where both sides come from the
// same decimal text: strtod and the compiler round a decimal to the same nearest double.
void expect_same(double expected, double actual, const char *what) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual << ", expected absent";
  else
    EXPECT_EQ(expected, actual) << what;
}

void expect_record(const Record &e, const ImageMetaData &md) {
  Record a = record_of(md);
  expect_same(e.lon, a.lon, "longitude");
  expect_same(e.lat, a.lat, "latitude");
  expect_same(e.height, a.height, "height");
  expect_same(e.dir, a.dir, "direction");
  expect_same(e.nick, a.nick, "nick");
  expect_same(e.tilt, a.tilt, "tilt");
  expect_same(e.f35, a.f35, "focal_length_35mm");
  EXPECT_EQ(e.proj, a.proj) << "projection type";
  expect_same(e.k0, a.k0, "k0");
  expect_same(e.k1, a.k1, "k1");
  expect_same(e.x0, a.x0, "x0");
}

const Record absent_record = {nan_, nan_, nan_, nan_, nan_, nan_, nan_, 0, nan_, nan_, nan_};
// The values of full_record.
const Record full_values = {11.5, 47.25, 574.0, 182.5, -1.25, 0.4, 50.0, 1, 0.01, -0.02, 3.0};

// An object whose fields all hold values no row reads, to see which fields a read changes.
const Record marker = {-7, -7, -7, -7, -7, -7, -7, 7, -7, -7, -7};

// A copy of a camera fixture in `dir`, so that the test may write to it.
std::string copy_fixture(const vt::TempDir &dir, const std::string &fixture,
                         const std::string &name) {
  std::string path = dir.file(name);
  vt::copy_file(vt::camera_jpeg(fixture), path);
  return path;
}

// ------------------------------------------------------------------------------------------
// The record.

TEST(ImageMetaDataRecord, ReadsEightToElevenValuesAndNothingElse) {
  Record with_x0_zero = full_values;
  with_x0_zero.x0 = 0.0;
  Record without_distortion = full_values;
  without_distortion.k0 = without_distortion.k1 = without_distortion.x0 = marker.k0;
  Record special = without_distortion;
  special.proj = 0;
  special.lon = nan_;
  special.lat = nan_;    // inf: out of its range, so absent
  special.height = nan_; // -inf likewise
  Record huge = special; // out of the range of double: strtod gives ±HUGE_VAL, absent as above
  Record loose = without_distortion;
  loose.proj = 0;

  struct Row {
    const char *what;
    std::string text;
    int result;
    Record expected;
  } rows[] = {
      {"11 values", full_record, 0, full_values},
      {"10 values: x0 becomes 0", record_through("k1 "), 0, with_x0_zero},
      {"9 values: k0 alone stores no distortion", record_through("k0 "), 0, without_distortion},
      {"8 values", record_through("projection type "), 0, without_distortion},
      {"9 values, k1 malformed", record_through("k0 ") + ", k1 small", 0, without_distortion},
      {"text after the eleventh value", full_record + ", x0 5, more text\nline two", 0,
       full_values},
      {"malformed seventh value",
       record_through("tilt ") + ", focal_length_35mm fifty, "
                                 "projection type 1",
       1, marker},
      {"seven values", record_through("focal_length_35mm "), 1, marker},
      {"projection type malformed", record_through("focal_length_35mm ") + ", projection type one",
       1, marker},
      {"leading blank", " " + full_record, 1, marker},
      {"leading line break", "\n" + full_record, 1, marker},
      {"empty comment", "", 1, marker},
      {"other text", "Picture taken on the summit", 1, marker},
      {"labels in another order", "vardel: latitude 47.25, longitude 11.5", 1, marker},
      // A blank in the reading format matches any white space, also none.
      {"white space of any kind",
       "vardel:longitude 11.5,latitude\t47.25,  height\n574,"
       "direction 182.5,nick -1.25,tilt 0.4,focal_length_35mm 50,"
       "projection\ttype 0",
       0, loose},
      {"nan and inf",
       "vardel: longitude nan, latitude inf, height -inf, direction 182.5, "
       "nick -1.25, tilt 0.4, focal_length_35mm 50, projection type 0",
       0, special},
      {"numbers beyond double",
       "vardel: longitude 1e999, latitude -1e400, height " + std::string(400, '9') +
           ".5, direction 182.5, nick -1.25, "
           "tilt 0.4, focal_length_35mm 50, projection type 0",
       0, huge},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ImageMetaData md;
    set_record(&md, marker);
    EXPECT_EQ(md.read_record(row.text.c_str()), row.result);
    expect_record(row.expected, md);
  }
}

TEST(ImageMetaDataRecord, WritesSixDecimalsAndCutsToTheBuffer) {
  ImageMetaData md;
  set_record(&md, full_values);
  char buf[ImageMetaData::record_size];
  md.write_record(buf, sizeof(buf));
  EXPECT_EQ(std::string(buf), full_record);

  // Absent values are written in the formatted-output text for NaN.
  ImageMetaData empty;
  empty.write_record(buf, sizeof(buf));
  EXPECT_EQ(std::string(buf),
            "vardel: longitude nan, latitude nan, height nan, direction nan, nick nan, tilt nan, "
            "focal_length_35mm nan, projection type 0, k0 nan, k1 nan, x0 nan");

  // Eleven numbers of 300 digits do not fit: the record is cut to 1023 characters.
  set_record(&md, {1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 0, 1e300, 1e300, 1e300});
  md.write_record(buf, sizeof(buf));
  EXPECT_EQ(strlen(buf), ImageMetaData::record_size - 1);
  EXPECT_EQ(std::string(buf, 18), "vardel: longitude ");
}

TEST(ImageMetaDataRecord, WrittenRecordReadsBackWithinTheRounding) {
  // Six decimals round by at most 0.5e-6; reading the decimal back adds at most an ulp
  // (< 1e-12 for |values| below 1000).
  const double tol = 0.5e-6 + 1e-12;
  std::mt19937 rng = vt::test_rng();
  std::uniform_real_distribution<double> angle(-180.0, 360.0), height(-500.0, 9000.0),
      small(-1.0, 1.0);
  for (int i = 0; i < 200; i++) {
    Record r = {angle(rng),
                angle(rng) / 4,
                height(rng),
                angle(rng),
                small(rng) * 30,
                small(rng) * 10,
                10 + 90 * (small(rng) + 1),
                i % 2,
                small(rng),
                small(rng),
                small(rng) * 100};
    ImageMetaData out, in;
    set_record(&out, r);
    char buf[ImageMetaData::record_size];
    out.write_record(buf, sizeof(buf));
    SCOPED_TRACE(buf);
    ASSERT_EQ(in.read_record(buf), 0);
    Record b = record_of(in);
    EXPECT_NEAR(b.lon, r.lon, tol);
    EXPECT_NEAR(b.lat, r.lat, tol);
    EXPECT_NEAR(b.height, r.height, tol);
    EXPECT_NEAR(b.dir, r.dir, tol);
    EXPECT_NEAR(b.nick, r.nick, tol);
    EXPECT_NEAR(b.tilt, r.tilt, tol);
    EXPECT_NEAR(b.f35, r.f35, tol);
    EXPECT_EQ(b.proj, r.proj);
    EXPECT_NEAR(b.k0, r.k0, tol);
    EXPECT_NEAR(b.k1, r.k1, tol);
    EXPECT_NEAR(b.x0, r.x0, tol);
  }
  // A record saved with an unknown viewpoint reads back with the viewpoint absent.
  ImageMetaData out, in;
  out.direction(10.0);
  char buf[ImageMetaData::record_size];
  out.write_record(buf, sizeof(buf));
  ASSERT_EQ(in.read_record(buf), 0);
  EXPECT_TRUE(std::isnan(in.longitude()));
  EXPECT_TRUE(std::isnan(in.height()));
  EXPECT_EQ(in.direction(), 10.0);
}

// ------------------------------------------------------------------------------------------
// The object.

// full_record with the value after `label` (e.g. "k0 ") replaced by the text `value`.
std::string full_record_with(const std::string &label, const std::string &value) {
  size_t at = full_record.find(label) + label.size();
  size_t end = full_record.find(',', at);
  std::string r = full_record;
  return r.replace(at, end == std::string::npos ? std::string::npos : end - at, value);
}

// Each value out of its physical range is reported with the key as the record spells it and
// taken as absent; values at the ends of the ranges and "nan" (absent as written) are quiet.
// Ranges as ImageMetaData.cpp documents them; every row changes one value of full_record.
TEST(ImageMetaDataRecord, ValuesOutOfTheirRangeAreReportedAndAbsent) {
  struct Row {
    const char *label; // as in the record, with the blank before the value
    std::string value;
    bool reported;
    std::function<void(Record &)> expect; // what becomes of full_values
  } rows[] = {
      {"longitude ", "360", false, [](Record &r) { r.lon = 360; }},
      {"longitude ", "-360.000001", true, [](Record &r) { r.lon = nan_; }},
      {"longitude ", "inf", true, [](Record &r) { r.lon = nan_; }},
      {"longitude ", "nan", false, [](Record &r) { r.lon = nan_; }},
      {"latitude ", "-90", false, [](Record &r) { r.lat = -90; }},
      {"latitude ", "90.000001", true, [](Record &r) { r.lat = nan_; }},
      {"latitude ", "1e308", true, [](Record &r) { r.lat = nan_; }},
      {"height ", "-11000", false, [](Record &r) { r.height = -11000; }},
      {"height ", "-11000.5", true, [](Record &r) { r.height = nan_; }},
      {"height ", "100000", false, [](Record &r) { r.height = 100000; }},
      {"height ", "1e6", true, [](Record &r) { r.height = nan_; }},
      {"height ", "-inf", true, [](Record &r) { r.height = nan_; }},
      {"direction ", "-1e300", false, [](Record &r) { r.dir = -1e300; }},
      {"direction ", "inf", true, [](Record &r) { r.dir = nan_; }},
      {"nick ", "-inf", true, [](Record &r) { r.nick = nan_; }},
      {"tilt ", "inf", true, [](Record &r) { r.tilt = nan_; }},
      {"focal_length_35mm ", "0.1", false, [](Record &r) { r.f35 = 0.1; }},
      {"focal_length_35mm ", "100000", false, [](Record &r) { r.f35 = 100000; }},
      {"focal_length_35mm ", "-35", true, [](Record &r) { r.f35 = nan_; }},
      {"focal_length_35mm ", "0", true, [](Record &r) { r.f35 = nan_; }},
      {"focal_length_35mm ", "1e-310", true, [](Record &r) { r.f35 = nan_; }}, // subnormal
      {"focal_length_35mm ", "0.099", true, [](Record &r) { r.f35 = nan_; }},
      {"focal_length_35mm ", "1e6", true, [](Record &r) { r.f35 = nan_; }},
      {"focal_length_35mm ", "inf", true, [](Record &r) { r.f35 = nan_; }},
      {"focal_length_35mm ", "nan", false, [](Record &r) { r.f35 = nan_; }},
      {"projection type ", "0", false, [](Record &r) { r.proj = 0; }},
      {"projection type ", "2", true, [](Record &r) { r.proj = 0; }},
      {"projection type ", "-1", true, [](Record &r) { r.proj = 0; }},
      // k0 or k1 refused: no distortion at all, as with k0 alone; x0 refused: 0, as if left out.
      {"k0 ", "nan", true, [](Record &r) { r.k0 = r.k1 = r.x0 = nan_; }},
      {"k1 ", "-inf", true, [](Record &r) { r.k0 = r.k1 = r.x0 = nan_; }},
      {"x0 ", "nan", true, [](Record &r) { r.x0 = 0; }},
      {"k0 ", "1e300", false, [](Record &r) { r.k0 = 1e300; }},
  };
  for (const Row &row : rows) {
    const std::string text = full_record_with(row.label, row.value);
    SCOPED_TRACE(text);
    Record expected = full_values;
    row.expect(expected);
    ImageMetaData md;
    vt::StderrCapture err;
    EXPECT_EQ(md.read_record(text.c_str(), "p.jpg"), 0);
    const std::string key(row.label, strlen(row.label) - 1);
    EXPECT_EQ(err.text(), row.reported ? "invalid value for " + key + " in p.jpg\n" : "");
    expect_record(expected, md);
  }

  // Through a picture file the message names the file; without a name, "the record".
  vt::TempDir dir;
  const std::string path = dir.file("neg.jpg");
  vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), path);
  vt::set_comment(path, full_record_with("focal_length_35mm ", "-35"));
  ImageMetaData md;
  {
    vt::StderrCapture err;
    md.load_image(path.c_str());
    EXPECT_EQ(err.text(), "invalid value for focal_length_35mm in " + path + "\n");
  }
  EXPECT_TRUE(std::isnan(md.focal_length_35mm())) << "the Canon's EXIF has no 35 mm value";
  EXPECT_EQ(md.direction(), 182.5);
  vt::StderrCapture err;
  md.read_record(full_record_with("latitude ", "-91").c_str());
  EXPECT_EQ(err.text(), "invalid value for latitude in the record\n");
}

TEST(ImageMetaData, StartsEmptyAndStoresWhatIsSet) {
  ImageMetaData md;
  expect_record(absent_record, md);
  EXPECT_EQ(md.manufacturer(), nullptr);
  EXPECT_EQ(md.model(), nullptr);
  EXPECT_TRUE(std::isnan(md.focal_length()));
  set_record(&md, full_values);
  expect_record(full_values, md);
  // Setters store unchecked, NaN included.
  md.latitude(nan_);
  EXPECT_TRUE(std::isnan(md.latitude()));
}

TEST(ImageMetaData, LoadingStartsFromEmpty) {
  vt::TempDir dir;
  std::string calibrated = copy_fixture(dir, "DSCN0010.jpg", "calibrated.jpg");
  vt::set_comment(calibrated, full_record);
  ImageMetaData md;
  EXPECT_EQ(md.load_image(calibrated.c_str()), 0);
  expect_record(full_values, md);
  ASSERT_NE(md.manufacturer(), nullptr);

  // Nothing of the first picture survives into the next.
  std::string plain = vt::camera_jpeg("image01088.jpg");
  vt::StderrCapture err;
  EXPECT_EQ(md.load_image(plain.c_str()), 0);
  EXPECT_EQ(err.text(), plain + ": No Exif data found in the file");
  expect_record(absent_record, md);
  EXPECT_EQ(md.manufacturer(), nullptr);
  EXPECT_EQ(md.model(), nullptr);
  EXPECT_TRUE(std::isnan(md.focal_length()));
}

// ------------------------------------------------------------------------------------------
// EXIF.

TEST(ImageMetaDataExif, RealCameraPictures) {
  // Expected values are the EXIF entries stored in the files (listed once with exiv2 and
  // noted in the fixtures' README); coordinates are degrees + minutes / 60 + seconds / 3600 of
  // the rationals stored (tolerance 1e-12°, double rounding of that sum).
  struct Row {
    const char *file;
    const char *make, *model;
    double f, f35, lat, lon, height;
    bool no_exif;
  } rows[] = {
      {"DSCN0010.jpg", "NIKON", "COOLPIX P6000", 24.0, 112.0, 43 + 28 / 60.0 + 2.814 / 3600,
       11 + 53 / 60.0 + 6.45599999 / 3600, nan_, false},
      {"Canon_40D.jpg", "Canon", "Canon EOS 40D", 135.0, nan_, nan_, nan_, nan_, false},
      // The make keeps its trailing blanks; the damaged maker note does not stop the reading.
      {"corrupted.jpg", "OLYMPUS IMAGING CORP.  ", "u1020,S1020     ", 6.6, nan_, nan_, nan_, nan_,
       false},
      {"image01088.jpg", nullptr, nullptr, nan_, nan_, nan_, nan_, nan_, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.file);
    std::string path = vt::camera_jpeg(row.file);
    ImageMetaData md;
    vt::StderrCapture err;
    md.load_image(path.c_str());
    EXPECT_EQ(err.text(), row.no_exif ? path + ": No Exif data found in the file" : "");
    EXPECT_STREQ(md.manufacturer(), row.make);
    EXPECT_STREQ(md.model(), row.model);
    expect_same(row.f, md.focal_length(), "focal length");
    expect_same(row.f35, md.focal_length_35mm(), "focal length 35 mm");
    for (auto [expected, actual] :
         {std::pair{row.lat, md.latitude()}, std::pair{row.lon, md.longitude()},
          std::pair{row.height, md.height()}}) {
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual));
      else
        EXPECT_NEAR(actual, expected, 1e-12);
    }
    // EXIF alone is no record: the view angles stay absent.
    EXPECT_TRUE(std::isnan(md.direction()));
    EXPECT_TRUE(std::isnan(md.nick()));
  }
}

TEST(ImageMetaDataExif, GpsSignsComponentsAndFractions) {
  // Pictures written here from the Canon fixture (EXIF without a position). Expected values
  // derived by hand from the rationals; tolerance 1e-12°: the sum is exact up to double
  // rounding, while a float conversion of a component would be off by up to 4e-6°.
  struct Row {
    const char *what;
    std::vector<std::pair<std::string, std::string>> exif;
    double lat, lon, height;
  } rows[] = {
      {"south and west",
       {{"Exif.GPSInfo.GPSLatitude", "33/1 51/1 2156/100"},
        {"Exif.GPSInfo.GPSLatitudeRef", "S"},
        {"Exif.GPSInfo.GPSLongitude", "151/1 12/1 3000/100"},
        {"Exif.GPSInfo.GPSLongitudeRef", "W"},
        {"Exif.GPSInfo.GPSAltitude", "58/1"},
        {"Exif.GPSInfo.GPSAltitudeRef", "0"}},
       -(33 + 51 / 60.0 + 21.56 / 3600),
       -(151 + 12 / 60.0 + 30 / 3600.0),
       58.0},
      {"north and east",
       {{"Exif.GPSInfo.GPSLatitude", "47/1 30/1 36/1"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLongitude", "11/1 24/1 0/1"},
        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
        {"Exif.GPSInfo.GPSAltitude", "29620/10"}},
       47.51,
       11.4,
       2962.0},
      {"below sea level",
       {{"Exif.GPSInfo.GPSLatitude", "31/1 30/1 0/1"},
        {"Exif.GPSInfo.GPSLongitude", "35/1 30/1 0/1"},
        {"Exif.GPSInfo.GPSAltitude", "430/1"},
        {"Exif.GPSInfo.GPSAltitudeRef", "1"}},
       31.5,
       35.5,
       -430.0},
      {"degrees as a decimal fraction",
       {{"Exif.GPSInfo.GPSLatitude", "47512345/1000000 0/1 0/1"},
        {"Exif.GPSInfo.GPSLongitude", "115/10 0/1 0/1"}},
       47.512345,
       11.5,
       nan_},
      // A coordinate is three rationals: fewer is no coordinate.
      {"fewer than three components",
       {{"Exif.GPSInfo.GPSLatitude", "47/1 30/1"}, {"Exif.GPSInfo.GPSLongitude", "11/1"}},
       nan_,
       nan_,
       nan_},
      // 0/0 is no number: a coordinate with such a component is absent.
      {"zero denominators",
       {{"Exif.GPSInfo.GPSLatitude", "0/0 30/1 0/1"},
        {"Exif.GPSInfo.GPSLongitude", "11/1 0/0 36/1"},
        {"Exif.GPSInfo.GPSAltitude", "0/0"},
        {"Exif.GPSInfo.GPSAltitudeRef", "1"}},
       nan_,
       nan_,
       nan_},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    std::string path = copy_fixture(dir, "Canon_40D.jpg", "gps.jpg");
    vt::set_exif(path, row.exif);
    ImageMetaData md;
    vt::StderrCapture err;
    md.load_image(path.c_str());
    EXPECT_EQ(err.text(), "");
    for (auto [expected, actual] :
         {std::pair{row.lat, md.latitude()}, std::pair{row.lon, md.longitude()},
          std::pair{row.height, md.height()}}) {
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
      else
        EXPECT_NEAR(actual, expected, 1e-12);
    }
    EXPECT_STREQ(md.manufacturer(), "Canon");
  }
}

// Sets EXIF entry `key` of the picture `path` to a value of exiv2 type `type` read from
// `text` ("46/1 51/1 30/1" for rationals, "65 66" for numbers, the text itself for Ascii).
void set_exif_typed(const std::string &path, const std::string &key, Exiv2::TypeId type,
                    const std::string &text) {
  try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
#pragma GCC diagnostic pop
    image->readMetadata();
    ASSERT_EQ(value->read(text), 0) << text;
    Exiv2::ExifData &exif = image->exifData();
    Exiv2::ExifData::iterator it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end())
      exif.erase(it);
    exif.add(Exiv2::ExifKey(key), value.get());
    image->writeMetadata();
  } catch (const Exiv2::AnyError &e) {
    ADD_FAILURE() << "exiv2: " << e.what();
  }
}

// GPS values count only as rationals with nonzero denominators, three for a coordinate and one
// for the altitude, and within range; anything else leaves that value absent. Every row starts
// from the good position 46° 51' 28.8" N 8° 0' 0" E, 1000 m (set on a copy of the Canon
// fixture, which has no GPS) and changes one entry; expected values derived by hand.
TEST(ImageMetaDataExif, GpsOfTheWrongTypeOrOutOfRangeIsAbsent) {
  const double good_lat = 46 + 51 / 60.0 + 28.8 / 3600; // 46.858
  const Exiv2::TypeId ur = Exiv2::unsignedRational, sr = Exiv2::signedRational;
  const char *lat = "Exif.GPSInfo.GPSLatitude", *lon = "Exif.GPSInfo.GPSLongitude",
             *alt = "Exif.GPSInfo.GPSAltitude";
  struct Row {
    const char *what;
    const char *key;
    Exiv2::TypeId type;
    const char *text;
    double lat, lon, height;
  } rows[] = {
      {"a good one", lat, ur, "46/1 51/1 288/10", good_lat, 8, 1000},
      {"signed rationals", lat, sr, "46/1 30/1 0/1", 46.5, 8, 1000},
      // exiv2's toFloat of these texts would give 52 ('4') and 103 ('g').
      {"latitude as the text 46.858", lat, Exiv2::asciiString, "46.858", nan_, 8, 1000},
      {"longitude as the text garbage", lon, Exiv2::asciiString, "garbage", good_lat, nan_, 1000},
      {"latitude as whole numbers", lat, Exiv2::unsignedShort, "46 51 29", nan_, 8, 1000},
      {"zero denominator in the seconds", lat, ur, "46/1 51/1 0/0", nan_, 8, 1000},
      {"zero denominator in the degrees", lon, ur, "0/0 0/1 0/1", good_lat, nan_, 1000},
      {"negative minutes", lat, sr, "46/1 -51/1 0/1", nan_, 8, 1000},
      {"four components", lat, ur, "46/1 51/1 28/1 8/10", nan_, 8, 1000},
      {"latitude 90", lat, ur, "90/1 0/1 0/1", 90, 8, 1000},
      {"latitude beyond 90", lat, ur, "90/1 0/1 1/10", nan_, 8, 1000},
      {"longitude 180", lon, ur, "180/1 0/1 0/1", good_lat, 180, 1000},
      {"longitude beyond 180", lon, ur, "179/1 60/1 1/1", good_lat, nan_, 1000},
      {"latitude of 4e9 degrees", lat, ur, "4294967295/1 0/1 0/1", nan_, 8, 1000},
      {"altitude as text", alt, Exiv2::asciiString, "1000", good_lat, 8, nan_},
      {"altitude zero denominator", alt, ur, "1000/0", good_lat, 8, nan_},
      {"altitude of two components", alt, ur, "1000/1 1/1", good_lat, 8, nan_},
      {"altitude negative", alt, sr, "-5/1", good_lat, 8, nan_},
      {"altitude as a signed rational", alt, sr, "4305/10", good_lat, 8, 430.5},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    std::string path = copy_fixture(dir, "Canon_40D.jpg", "gps.jpg");
    vt::set_exif(path, {{lat, "46/1 51/1 288/10"},
                        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                        {lon, "8/1 0/1 0/1"},
                        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                        {alt, "1000/1"},
                        {"Exif.GPSInfo.GPSAltitudeRef", "0"}});
    set_exif_typed(path, row.key, row.type, row.text);
    ImageMetaData md;
    vt::StderrCapture err;
    md.load_image(path.c_str());
    EXPECT_EQ(err.text(), "");
    for (auto [expected, actual] :
         {std::pair{row.lat, md.latitude()}, std::pair{row.lon, md.longitude()},
          std::pair{row.height, md.height()}}) {
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
      else
        EXPECT_NEAR(actual, expected, 1e-12);
    }
  }
}

// Make and model name a camera only when stored as text: a make of another type (a damaged
// file's list of numbers) is unknown, and so is the camera's profile name.
TEST(ImageMetaDataExif, MakeAndModelOnlyAsText) {
  std::string numbers; // 300 numbers, whose text form would be over 1000 characters
  for (int i = 0; i < 300; i++)
    numbers += (i ? " " : "") + std::to_string(100 + i % 150);
  const std::string long_make(107, 'M');
  struct Row {
    const char *what;
    Exiv2::TypeId type;
    std::string text;
    const char *make; // null: unknown
  } rows[] = {
      {"text", Exiv2::asciiString, "ACME", "ACME"},
      {"long text, kept", Exiv2::asciiString, long_make, long_make.c_str()},
      {"text with line breaks, kept", Exiv2::asciiString, "AC\nME", "AC\nME"},
      {"bytes", Exiv2::unsignedByte, numbers, nullptr},
      {"shorts", Exiv2::unsignedShort, "65 67 77 69", nullptr},
      {"undefined", Exiv2::undefined, "65 67 77 69", nullptr},
      {"rational", Exiv2::unsignedRational, "1/2", nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    std::string path = copy_fixture(dir, "Canon_40D.jpg", "make.jpg");
    set_exif_typed(path, "Exif.Image.Make", row.type, row.text);
    set_exif_typed(path, "Exif.Image.Model", row.type, row.text);
    ImageMetaData md;
    md.load_image(path.c_str());
    if (row.make) {
      EXPECT_STREQ(md.manufacturer(), row.make);
      EXPECT_STREQ(md.model(), row.make);
    } else {
      EXPECT_EQ(md.manufacturer(), nullptr);
      EXPECT_EQ(md.model(), nullptr);
    }
    EXPECT_EQ(md.focal_length(), 135.0) << "the rest of EXIF is read as before";
  }
}

TEST(ImageMetaDataExif, RecordWinsAndExifFillsTheRest) {
  vt::TempDir dir;
  std::string path = copy_fixture(dir, "DSCN0010.jpg", "calibrated.jpg");
  // A southern altitude reference too: the record's values must not be touched by it.
  vt::set_exif(path, {{"Exif.GPSInfo.GPSAltitude", "100/1"},
                      {"Exif.GPSInfo.GPSAltitudeRef", "1"},
                      {"Exif.GPSInfo.GPSLatitudeRef", "S"}});
  vt::set_comment(path, record_through("projection type "));
  ImageMetaData md;
  md.load_image(path.c_str());
  // Position, angles and the 35 mm focal length (112 mm in EXIF) come from the record.
  Record expected = full_values;
  expected.k0 = expected.k1 = expected.x0 = nan_;
  expect_record(expected, md);
  // What the record never holds comes from EXIF.
  EXPECT_STREQ(md.manufacturer(), "NIKON");
  EXPECT_STREQ(md.model(), "COOLPIX P6000");
  EXPECT_EQ(md.focal_length(), 24.0);

  // A make without components stays absent; an EXIF height fills an absent record height
  // with the reference's sign.
  vt::set_exif(path, {{"Exif.Image.Make", ""}});
  vt::set_comment(path, "vardel: longitude 11.5, latitude 47.25, height nan, direction 182.5, "
                        "nick -1.25, tilt 0.4, focal_length_35mm nan, projection type 0");
  md.load_image(path.c_str());
  EXPECT_EQ(md.manufacturer(), nullptr);
  EXPECT_EQ(md.latitude(), 47.25);
  EXPECT_EQ(md.height(), -100.0);
  EXPECT_EQ(md.focal_length_35mm(), 112.0);
}

// ------------------------------------------------------------------------------------------
// Bad input while loading: the messages, every field absent, the files unchanged.

TEST(ImageMetaDataLoad, BadFilesGiveTheMessagesAndStayUnchanged) {
  const std::string jpeg = vt::read_file(vt::camera_jpeg("DSCN0010.jpg"));
  const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00"
                        "\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00"
                        "\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x68\x00\x00\x00\x82\x00\x81"
                        "\x77\xcd\x72\xb6\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                        67); // a valid 1x1 grey PNG
  std::mt19937 rng = vt::test_rng();
  std::string noise(4096, '\0');
  for (char &c : noise)
    c = static_cast<char>(rng());
  const std::string twice = "Error reading metadata\nError reading metadata\n";
  const std::string no_exif = ": No Exif data found in the file"; // after the file name

  struct Row {
    const char *what;
    std::string content; // written as the file "bad.jpg"; empty: see `kind`
    const char *kind;    // "file", "empty file", "folder" or "missing"
    std::string err;     // with "@" for the path
    int status = 0;      // what load_image returns
  } rows[] = {
      {"zero bytes", "", "empty file", twice},
      {"cut inside the EXIF segment", jpeg.substr(0, 1000), "file", twice},
      {"cut after the start of image marker", jpeg.substr(0, 3), "file", twice},
      {"random bytes", noise, "file", twice},
      {"JPEG marker then random bytes", "\xff\xd8\xff" + noise, "file", twice},
      {"PNG named .jpg", png, "file", "@" + no_exif},
      // a folder is not read at all
      {"folder", "", "folder", "@ is not a regular file.\n", 1},
      {"missing", "", "missing", twice},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    std::string path = dir.file("bad.jpg");
    if (std::string(row.kind) == "folder")
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    else if (std::string(row.kind) != "missing")
      vt::write_file(path, row.content);
    auto before = vt::snapshot(dir.path());
    ImageMetaData md;
    vt::StderrCapture err;
    EXPECT_EQ(md.load_image(path.c_str()), row.status);
    std::string expected = row.err;
    if (expected[0] == '@')
      expected = path + expected.substr(1);
    EXPECT_EQ(err.text(), expected);
    expect_record(absent_record, md);
    EXPECT_EQ(md.manufacturer(), nullptr);
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }

  // A picture cut inside its pixel data still has all of its metadata.
  vt::TempDir dir;
  std::string cut = dir.file("cut.jpg");
  vt::write_file(cut, jpeg.substr(0, jpeg.size() / 2));
  ImageMetaData md;
  md.load_image(cut.c_str());
  EXPECT_STREQ(md.model(), "COOLPIX P6000");
}

TEST(ImageMetaDataLoad, UnreadableFile) {
  // Run as the user "nobody" when the tests run as root, for whom read permission is moot.
  vt::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string path = copy_fixture(dir, "DSCN0010.jpg", "secret.jpg");
  vt::set_comment(path, full_record);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  vt::ChildResult r = vt::in_child(
      [&] {
        ImageMetaData md;
        md.load_image(path.c_str());
        return std::isnan(md.longitude()) && !md.manufacturer() ? 0 : 1;
      },
      true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Error reading metadata\nError reading metadata\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(vt::comment_of(path), full_record);
}

TEST(ImageMetaDataLoad, CommentsWithZeroBytesAndOfHundredKilobytes) {
  vt::TempDir dir;
  std::string path = copy_fixture(dir, "Canon_40D.jpg", "c.jpg");
  // The record ends at a zero byte; one before it leaves no record.
  vt::set_comment(path, full_record + std::string(1, '\0') + "garbage");
  ASSERT_EQ(vt::comment_of(path).size(), full_record.size() + 8);
  ImageMetaData md;
  md.load_image(path.c_str());
  expect_record(full_values, md);
  vt::set_comment(path, std::string(1, '\0') + full_record);
  md.load_image(path.c_str());
  expect_record(absent_record, md);

  // 100 kB of comment in two segments (one holds at most 65533 bytes), the first starting
  // with a record.
  const std::string plain = vt::read_file(vt::camera_jpeg("Canon_40D.jpg"));
  std::string first = full_record + ", " + std::string(65533 - full_record.size() - 2, 'x');
  std::string big = vt::with_comment_segment(
      vt::with_comment_segment(plain, std::string(100000 - first.size(), 'y')), first);
  ASSERT_EQ(vt::comment_segments(big), 2);
  vt::write_file(path, big);
  md.load_image(path.c_str());
  expect_record(full_values, md);

  // A full segment of text that is no record.
  vt::write_file(path, vt::with_comment_segment(plain, std::string(65533, 'v')));
  md.load_image(path.c_str());
  expect_record(absent_record, md);
}

// ------------------------------------------------------------------------------------------
// Saving.

// The record `md` writes.
std::string record_text(const ImageMetaData &md) {
  char buf[ImageMetaData::record_size];
  md.write_record(buf, sizeof(buf));
  return buf;
}

TEST(ImageMetaDataSave, OntoItsOwnPathKeepsPixelsExifAndPermissions) {
  vt::TempDir dir;
  std::string path = copy_fixture(dir, "DSCN0010.jpg", "photo.jpg");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  vt::set_comment(path, "an older comment");
  ImageMetaData md;
  md.load_image(path.c_str());
  set_record(&md, full_values);
  vt::StderrCapture err;
  EXPECT_EQ(md.save_image(path.c_str(), path.c_str()), 0);
  EXPECT_EQ(err.text(), "");
  expect_record(full_values, md); // saving does not change the object

  EXPECT_EQ(vt::comment_of(path), full_record);
  EXPECT_EQ(vt::decode_jpeg(path), vt::decode_jpeg(vt::camera_jpeg("DSCN0010.jpg")));
  EXPECT_EQ(vt::exif_of(path), vt::exif_of(vt::camera_jpeg("DSCN0010.jpg")));
  EXPECT_EQ(vt::mode_of(path), 0640u);
  auto files = vt::snapshot(dir.path());
  EXPECT_EQ(files.size(), 1u) << "a temporary file was left";

  ImageMetaData back;
  back.load_image(path.c_str());
  expect_record(full_values, back);
  EXPECT_STREQ(back.model(), "COOLPIX P6000");
}

TEST(ImageMetaDataSave, IntoAnotherFolderLeavesTheInputAlone) {
  vt::TempDir in_dir, out_dir;
  std::string in = copy_fixture(in_dir, "Canon_40D.jpg", "photo.jpg");
  std::string out = out_dir.file("calibrated.jpg");
  const auto input_before = vt::snapshot(in_dir.path());
  ImageMetaData md;
  md.load_image(in.c_str());
  set_record(&md, full_values);

  // A new file gets 0666 less the umask, like any file the user creates.
  mode_t old_mask = umask(027);
  int result = md.save_image(in.c_str(), out.c_str());
  umask(old_mask);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(vt::mode_of(out), 0640u);
  EXPECT_EQ(vt::snapshot(in_dir.path()), input_before);
  EXPECT_EQ(vt::comment_of(out), full_record);
  EXPECT_EQ(vt::decode_jpeg(out), vt::decode_jpeg(in));
  EXPECT_EQ(vt::exif_of(out), vt::exif_of(in));

  // A file replaced keeps its permission bits, whatever the umask.
  ASSERT_EQ(chmod(out.c_str(), 0604), 0);
  md.longitude(12.0);
  ASSERT_EQ(md.save_image(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(vt::mode_of(out), 0604u);
  EXPECT_EQ(vt::comment_of(out), record_text(md));
  EXPECT_EQ(vt::snapshot(out_dir.path()).size(), 1u) << "a temporary file was left";

  // A picture with a damaged maker note and a picture without EXIF save as well.
  for (const char *file : {"corrupted.jpg", "image01088.jpg"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(md.save_image(vt::camera_jpeg(file).c_str(), out.c_str()), 0);
    EXPECT_EQ(vt::comment_of(out), record_text(md));
    EXPECT_EQ(vt::exif_of(out), vt::exif_of(vt::camera_jpeg(file)));
  }
}

TEST(ImageMetaDataSave, DropsEveryEarlierComment) {
  // Comment segments put in front of the Canon fixture's own segments.
  const std::string plain = vt::read_file(vt::camera_jpeg("Canon_40D.jpg"));
  const std::string filler(65533, 'x');
  struct Row {
    const char *what;
    std::vector<std::string> comments;
  } rows[] = {
      {"one older record", {full_record}},
      {"100 kB in two segments",
       {full_record + filler.substr(full_record.size()), filler.substr(0, 100000 - 65533)}},
      {"an empty segment and two comments", {"", "first", "second"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    std::string path = dir.file("c.jpg");
    std::string jpeg = plain;
    for (auto it = row.comments.rbegin(); it != row.comments.rend(); ++it)
      jpeg = vt::with_comment_segment(jpeg, *it);
    vt::write_file(path, jpeg);
    ImageMetaData md;
    set_record(&md, full_values);
    md.longitude(12.0);
    vt::StderrCapture err;
    ASSERT_EQ(md.save_image(path.c_str(), path.c_str()), 0);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(vt::comment_segments(vt::read_file(path)), 1);
    EXPECT_EQ(vt::comment_of(path), record_text(md));
    EXPECT_EQ(vt::decode_jpeg(path), vt::decode_jpeg(vt::camera_jpeg("Canon_40D.jpg")));
    EXPECT_EQ(vt::exif_of(path), vt::exif_of(vt::camera_jpeg("Canon_40D.jpg")));
  }
}

// A process killed during a save (kill -9, which nothing can clean up after) leaves a named
// temporary file only if one exists at that moment. The folder's events show every name the
// save made: the new file gets one only for its rename (created by the link, then moved onto
// the picture, never opened or written by that name), and no other file appears.
TEST(ImageMetaDataSave, TheNewFileHasANameOnlyForItsRename) {
  vt::TempDir dir;
  if (!vt::has_unnamed_files(dir.path()))
    GTEST_SKIP() << dir.path() << " has no files without a name (O_TMPFILE)";
  const std::string path = copy_fixture(dir, "DSCN0010.jpg", "photo.jpg");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << strerror(errno);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_ALL_EVENTS), 0) << strerror(errno);
  ImageMetaData md;
  set_record(&md, full_values);
  md.direction(182.5);
  ASSERT_EQ(md.save_image(path.c_str(), path.c_str(), true), 0);

  // name → its events in order, for every name but the picture's own and those the kernel
  // gives a file without a name ("#<inode>").
  std::map<std::string, std::vector<uint32_t>> events;
  alignas(struct inotify_event) char buf[65536];
  ssize_t n;
  while ((n = read(watch, buf, sizeof buf)) > 0)
    for (char *at = buf; at < buf + n;) {
      const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(at);
      const std::string name = e->len ? e->name : "";
      if (!name.empty() && name != "photo.jpg" && name[0] != '#')
        events[name].push_back(e->mask & ~IN_ISDIR);
      at += sizeof(struct inotify_event) + e->len;
    }
  close(watch);
  ASSERT_EQ(events.size(), 1u) << "more than one temporary name";
  EXPECT_EQ(events.begin()->first.rfind(".vardel", 0), 0u) << events.begin()->first;
  EXPECT_EQ(events.begin()->second, (std::vector<uint32_t>{IN_CREATE, IN_MOVED_FROM}));
  EXPECT_EQ(vt::comment_of(path), full_record);
}

TEST(ImageMetaDataSave, EveryFailureLeavesInputAndOutputAsTheyWere) {
  // Each row runs the save in a child process: as the user "nobody" where permission bits
  // matter (the tests may run as root), with a file size limit for the short writes (a full
  // disk fails the same writes with ENOSPC). A negative limit counts from the size of the
  // saved picture, found by a save without one: -1 loses only its last byte.
  struct Row {
    const char *what;
    const char *in, *out; // below the row's folder
    bool unprivileged;
    long file_size_limit;
    const char *err;
  } rows[] = {
      {"output folder missing", "photo.jpg", "missing/out.jpg", false, 0,
       "mkstemp: No such file or directory\n"},
      {"output folder not writable", "photo.jpg", "locked/out.jpg", true, 0,
       "mkstemp: Permission denied\n"},
      {"input missing", "none.jpg", "out.jpg", false, 0, "open: No such file or directory\n"},
      {"input not readable", "secret.jpg", "open/out.jpg", true, 0, "open: Permission denied\n"},
      {"input is a folder", "folder", "out.jpg", false, 0, "read: Is a directory\n"},
      {"short write", "photo.jpg", "out.jpg", false, 65536, "write: File too large\n"},
      {"the last byte not written", "photo.jpg", "out.jpg", false, -1, "write: File too large\n"},
      {"input is no picture", "notes.jpg", "out.jpg", false, 0, "Error writing metadata\n"},
      {"input of zero bytes", "empty.jpg", "out.jpg", false, 0, "Error writing metadata\n"},
      {"rename onto a folder", "photo.jpg", "folder", false, 0, "rename: Is a directory\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    copy_fixture(dir, "DSCN0010.jpg", "photo.jpg");
    copy_fixture(dir, "DSCN0010.jpg", "secret.jpg");
    ASSERT_EQ(chmod(dir.file("secret.jpg").c_str(), 0), 0);
    vt::write_file(dir.file("notes.jpg"), "not a picture\n");
    vt::write_file(dir.file("empty.jpg"), "");
    copy_fixture(dir, "Canon_40D.jpg", "out.jpg");
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0755), 0);
    copy_fixture(dir, "Canon_40D.jpg", "locked/out.jpg");
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    ASSERT_EQ(mkdir(dir.file("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0); // whatever the umask
    copy_fixture(dir, "Canon_40D.jpg", "open/out.jpg");
    ASSERT_EQ(chmod(dir.file("open/out.jpg").c_str(), 0666), 0);
    const auto before = vt::snapshot(dir.path());

    std::string in = dir.file(row.in), out = dir.file(row.out);
    long limit = row.file_size_limit;
    if (limit < 0) {
      vt::TempDir scratch;
      const std::string saved = scratch.file("saved.jpg");
      ImageMetaData md;
      set_record(&md, full_values);
      ASSERT_EQ(md.save_image(in.c_str(), saved.c_str()), 0);
      limit += static_cast<long>(vt::read_file(saved).size());
    }
    vt::ChildResult r = vt::in_child(
        [&] {
          ImageMetaData md;
          set_record(&md, full_values);
          return md.save_image(in.c_str(), out.c_str());
        },
        row.unprivileged, limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.err);
    // No temporary file left, and every file as it was.
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// ---- orientation tags ------------------------------------------------------------------------

// The EXIF keys the save with orientation tags writes: the image direction always (replacing
// the file's own), the position and its companions only where the file had none.
const std::set<std::string> orientation_keys = {"Exif.GPSInfo.GPSImgDirection",
                                                "Exif.GPSInfo.GPSImgDirectionRef",
                                                "Exif.GPSInfo.GPSLatitude",
                                                "Exif.GPSInfo.GPSLatitudeRef",
                                                "Exif.GPSInfo.GPSLongitude",
                                                "Exif.GPSInfo.GPSLongitudeRef",
                                                "Exif.GPSInfo.GPSAltitude",
                                                "Exif.GPSInfo.GPSAltitudeRef",
                                                "Exif.GPSInfo.GPSVersionID",
                                                "Exif.GPSInfo.GPSMapDatum",
                                                "Exif.Image.GPSTag"};

// The entries that hold offsets into the EXIF block, not values of the picture.
const std::set<std::string> offset_keys = {
    "Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Photo.InteroperabilityTag",
    "Exif.MakerNote.Offset", "Exif.Thumbnail.JPEGInterchangeFormat"};

// Every EXIF entry of `in` is in `out` with its value, but for the image direction the save
// writes and the offsets; `out` has no entry beyond those and the orientation keys.
void expect_exif_kept(const std::string &in, const std::string &out) {
  const auto before = vt::exif_of(in), after = vt::exif_of(out);
  for (const auto &e : before) {
    if (e.first == "Exif.GPSInfo.GPSImgDirection" || e.first == "Exif.GPSInfo.GPSImgDirectionRef")
      continue;
    auto it = after.find(e.first);
    ASSERT_NE(it, after.end()) << e.first << " was dropped";
    // Offsets within the EXIF block change when exiv2 lays it out anew for the added entries.
    if (!offset_keys.count(e.first)) {
      EXPECT_EQ(it->second, e.second) << e.first;
    }
  }
  for (const auto &e : after) {
    if (!before.count(e.first)) {
      EXPECT_EQ(orientation_keys.count(e.first), 1u) << e.first << " was added";
    }
  }
}

// The exiv2 tool's report on `path` of the EXIF entries (`what` "-pa") or the XMP entries
// ("-px"): each key with its plain value (the tool's -PEkv and -PXkv reports).
std::map<std::string, std::string> exiv2_tool(const std::string &what, const std::string &path) {
  vt::RunResult r = vt::run(EXIV2_TOOL, {what == "-pa" ? "-PEkv" : "-PXkv", path});
  std::map<std::string, std::string> m;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos)
      end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    const size_t blank = line.find(' ');
    const size_t value = line.find_first_not_of(' ', blank);
    if (blank != std::string::npos)
      m[line.substr(0, blank)] = value == std::string::npos ? "" : line.substr(value);
    start = end + 1;
  }
  return m;
}

TEST(ImageMetaDataOrientationTags, WrittenAsOtherProgramsReadThemKeepingEveryEntry) {
  if (std::string(EXIV2_TOOL).empty())
    GTEST_SKIP() << "the exiv2 tool is not installed";
  struct Row {
    const char *what;
    const char *fixture; // a camera picture, or null for one without EXIF
    int projection;
    bool had_position;
  };
  const Row rows[] = {
      {"camera picture with a GPS position", "DSCN0010.jpg", 0, true},
      {"camera picture without a position, cylindrical", "Canon_40D.jpg", 1, false},
      {"picture without EXIF", nullptr, 0, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    const std::string in = dir.file("in.jpg"), out = dir.file("out.jpg");
    if (row.fixture)
      vt::copy_file(vt::camera_jpeg(row.fixture), in);
    else
      vt::write_jpeg(in, 64, 48, [](int, int) { return 0x808080u; });
    // An XMP entry of the file's own, which the save must keep.
    vt::run(EXIV2_TOOL, {"-M", "set Xmp.dc.title Old title", in});
    const auto xmp_before = exiv2_tool("-px", in);
    ASSERT_EQ(xmp_before.at("Xmp.dc.title"), "lang=\"x-default\" Old title");

    ImageMetaData md;
    md.load_image(in.c_str());
    Record r = full_values; // direction 182.5, nick -1.25, tilt 0.4, 47.25 N 11.5 E, 574 m
    r.dir = -177.5;         // the same bearing, unfolded
    r.proj = row.projection;
    set_record(&md, r);
    vt::StderrCapture err;
    ASSERT_EQ(md.save_image(in.c_str(), out.c_str(), true), 0);
    EXPECT_EQ(err.text(), "");

    const auto exif = exiv2_tool("-pa", out), xmp = exiv2_tool("-px", out);
    // Hand-derived: −177.5° folded into [0°, 360°) is 182.5° (in 1/100 °).
    EXPECT_EQ(exif.at("Exif.GPSInfo.GPSImgDirection"), "18250/100");
    EXPECT_EQ(exif.at("Exif.GPSInfo.GPSImgDirectionRef"), "T");
    if (row.had_position) {
      // The file's own position stays (expect_exif_kept below checks every entry).
      EXPECT_EQ(exif.at("Exif.GPSInfo.GPSLatitude"),
                exiv2_tool("-pa", in).at("Exif.GPSInfo.GPSLatitude"));
    } else {
      // 47.25° = 47° 15' 0"; 11.5° = 11° 30' 0"; 574 m in 1/100 m.
      EXPECT_EQ(exif.at("Exif.GPSInfo.GPSLatitude"), "47/1 15/1 0/10000");
      EXPECT_EQ(exif.at("Exif.GPSInfo.GPSLatitudeRef"), "N");
      EXPECT_EQ(exif.at("Exif.GPSInfo.GPSLongitude"), "11/1 30/1 0/10000");
      EXPECT_EQ(exif.at("Exif.GPSInfo.GPSLongitudeRef"), "E");
      EXPECT_EQ(exif.at("Exif.GPSInfo.GPSAltitude"), "57400/100");
      EXPECT_EQ(exif.at("Exif.GPSInfo.GPSAltitudeRef"), "0");
    }
    EXPECT_EQ(xmp.at("Xmp.GPano.PoseHeadingDegrees"), "182.50");
    EXPECT_EQ(xmp.at("Xmp.GPano.PosePitchDegrees"), "-1.25");
    EXPECT_EQ(xmp.at("Xmp.GPano.PoseRollDegrees"), "0.40");
    if (row.projection == 1) {
      // focal_length_35mm 50: s = w · 50 / 35 pixels per radian, the full width round(2π · s),
      // the picture centred in it.
      const double w = std::stod(xmp.at("Xmp.GPano.CroppedAreaImageWidthPixels"));
      const long full = std::lround(2.0 * M_PI * w * 50.0 / 35.0);
      EXPECT_EQ(xmp.at("Xmp.GPano.ProjectionType"), "cylindrical");
      EXPECT_EQ(xmp.at("Xmp.GPano.FullPanoWidthPixels"), std::to_string(full));
      EXPECT_EQ(xmp.at("Xmp.GPano.CroppedAreaLeftPixels"),
                std::to_string(std::lround((full - w) / 2.0)));
      EXPECT_EQ(xmp.at("Xmp.GPano.CroppedAreaTopPixels"), "0");
    } else {
      EXPECT_EQ(xmp.count("Xmp.GPano.ProjectionType"), 0u);
    }
    // Every entry the file had is still there: EXIF as exiv2 decodes it, XMP as the tool lists
    // it; the record reads back.
    if (row.fixture)
      expect_exif_kept(in, out);
    for (const auto &e : xmp_before)
      EXPECT_EQ(xmp.count(e.first) ? xmp.at(e.first) : "(dropped)", e.second) << e.first;
    ImageMetaData back;
    back.load_image(out.c_str());
    EXPECT_EQ(back.direction(), -177.5);
    // A second save changes nothing more: the same tags, the same values.
    ASSERT_EQ(md.save_image(out.c_str(), out.c_str(), true), 0);
    EXPECT_EQ(exiv2_tool("-pa", out), exif);
    EXPECT_EQ(exiv2_tool("-px", out), xmp);
  }
}

TEST(ImageMetaDataOrientationTags, NoneWithoutADirectionAndNoEntryLostToADamagedMakerNote) {
  vt::TempDir dir;
  const std::string out = dir.file("out.jpg");
  // Not calibrated: the EXIF data stays exactly as it was.
  ImageMetaData md;
  md.load_image(vt::camera_jpeg("Canon_40D.jpg").c_str());
  ASSERT_EQ(md.save_image(vt::camera_jpeg("Canon_40D.jpg").c_str(), out.c_str(), true), 0);
  EXPECT_EQ(vt::exif_of(out), vt::exif_of(vt::camera_jpeg("Canon_40D.jpg")));
  // exiv2 cannot lay out the damaged maker note anew: the EXIF data stays as it was and the
  // XMP pose is written.
  md.load_image(vt::camera_jpeg("corrupted.jpg").c_str());
  set_record(&md, full_values);
  ASSERT_EQ(md.save_image(vt::camera_jpeg("corrupted.jpg").c_str(), out.c_str(), true), 0);
  EXPECT_EQ(vt::exif_of(out), vt::exif_of(vt::camera_jpeg("corrupted.jpg")));
  if (!std::string(EXIV2_TOOL).empty()) {
    EXPECT_EQ(exiv2_tool("-px", out).at("Xmp.GPano.PoseHeadingDegrees"), "182.50");
  }
}

} // namespace
