// Stitch: the direction grid, the first picture that covers a direction wins, the bicubic
// borders and clamping, the limit of 256 pictures, unreadable pictures and sinks that fail.
// Panoramas are written with the real sinks and read back.

#include <gtest/gtest.h>

#include "Angles.h"
#include "Stitch.h"

#include "JPEGOutputImage.h"
#include "Picture.h"
#include "PictureSupport.h"
#include "TIFFOutputImage.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vt::noise;

const double pi = angles::pi;
const double deg = pi / 180.0;

// The parameter record of a picture looking at bearing `dir` (degrees) with focal length `f35`
// (35 mm equivalent) and projection `proj` (0 rectilinear, 1 cylindrical), from 47° N 11° E.
std::string record(double dir, double f35, int proj, double nick = 0, double tilt = 0) {
  char buf[512];
  snprintf(buf, sizeof(buf),
           "vardel: longitude 11.000000, latitude 47.000000, height 2000.000000, direction %f, "
           "nick %f, tilt %f, focal_length_35mm %f, projection type %d, k0 0.000000, "
           "k1 0.000000, x0 0.000000",
           dir, nick, tilt, f35, proj);
  return buf;
}

// A picture of w × h pixels with the colour function `colour` and, unless empty, the record.
// With `exif` it carries an EXIF entry (the software that made it), so that loading it does
// not report missing EXIF data; it names no camera, so no distortion profile applies.
std::string picture(const std::string &path, int w, int h,
                    const std::function<unsigned(int, int)> &colour, const std::string &rec,
                    bool exif = true) {
  vt::write_jpeg(path, w, h, colour);
  if (!rec.empty())
    vt::set_comment(path, rec);
  if (exif)
    vt::set_exif(path, {{"Exif.Image.Software", "vardel test"}});
  return path;
}

// The focal length (35 mm equivalent) that gives a picture `w` pixels wide the scale `R`
// pixels per radian: scale = w · f / 35.
double f35_for_scale(double R, int w) { return R * 35.0 / w; }

// Stitches `files` into an 8- or 16-bit TIFF and reads it back; `ret` gets resample's result.
vt::TiffPicture stitch_tiff(const vt::TempDir &dir, const std::vector<std::string> &files,
                            ScanImage::mode_t m, int w, int h, double from, double to, int bits = 8,
                            int *ret = nullptr) {
  Stitch st;
  for (const std::string &f : files)
    st.load_image(f.c_str());
  const std::string out = dir.file("pano.tif");
  TIFFOutputImage sink(out.c_str(), bits);
  st.set_output(&sink);
  int r = st.resample(m, w, h, from, to);
  if (ret)
    *ret = r;
  EXPECT_EQ(r, 0);
  return vt::read_tiff(out);
}

// Without pictures every row is black: a JPEG of h rows of zeros, a TIFF without coverage.
TEST(Stitch, NoPictureGivesBlackRows) {
  vt::TempDir dir;
  Stitch st;
  const std::string out = dir.file("pano.jpg");
  JPEGOutputImage sink(out.c_str(), 90);
  EXPECT_EQ(st.set_output(&sink), nullptr);
  EXPECT_EQ(st.resample(ScanImage::NEAREST, 64, 24, 0, 380), 0);
  vt::Pixels px = vt::decode_jpeg(out);
  EXPECT_EQ(px.width, 64);
  EXPECT_EQ(px.height, 24);
  EXPECT_EQ(px.data, std::vector<unsigned char>(64 * 24 * 3, 0));

  vt::TiffPicture t = stitch_tiff(dir, {}, ScanImage::BICUBIC, 16, 8, 0, 380);
  EXPECT_EQ(t.height, 8);
  EXPECT_EQ(t.data, std::vector<unsigned>(16 * 8 * 4, 0));
}

// The grid. A cylindrical picture whose scale equals the panorama's R pixels per radian and
// that looks at the bearing of column c0 on the horizon maps panorama pixel (x, y) to picture
// pixel (x − c0 + w/2, y − h0 + h/2) exactly, h0 the horizon row: the panorama is the decoded
// picture, shifted. Rows: w = 2000 over 0°–380° puts 190° in column 1000 (0.19° per column),
// h = 500 and 501 both have the horizon in row 250 (h/2 rounded towards zero), and 100°–200°
// over 1000 columns puts 190° in column 900.
TEST(Stitch, DirectionGrid) {
  struct Row {
    int w, h;
    double from, to;
    int c0, h0;
    double bearing; // of column c0, degrees
  } rows[] = {
      {2000, 500, 0, 380, 1000, 250, 190},
      {2000, 501, 0, 380, 1000, 250, 190},
      {1000, 120, 100, 200, 900, 60, 190},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
    vt::TempDir dir;
    const int pw = 64, ph = 48;
    const double R = row.w / ((row.to - row.from) * deg);
    std::string pic =
        picture(dir.file("p.jpg"), pw, ph, noise, record(row.bearing, f35_for_scale(R, pw), 1));
    vt::Pixels src = vt::decode_jpeg(pic);
    vt::TiffPicture t = stitch_tiff(dir, {pic}, ScanImage::NEAREST, row.w, row.h, row.from, row.to);
    ASSERT_EQ(t.width, row.w);
    ASSERT_EQ(t.height, row.h);
    int covered = 0, mismatched = 0;
    for (int y = 0; y < row.h; y++)
      for (int x = 0; x < row.w; x++) {
        const int px = x - row.c0 + pw / 2, py = y - row.h0 + ph / 2;
        const bool inside = px >= 0 && px < pw && py >= 0 && py < ph;
        if (t.at(x, y, 3) != (inside ? 255u : 0u)) {
          mismatched++;
          continue;
        }
        if (!inside)
          continue;
        covered++;
        for (int c = 0; c < 3; c++)
          if (t.at(x, y, c) != src.data[(py * pw + px) * 3 + c])
            mismatched++;
      }
    EXPECT_EQ(covered, pw * ph);
    EXPECT_EQ(mismatched, 0);
  }
}

// Where two pictures cover the same direction, the one loaded first wins; elsewhere each shows.
TEST(Stitch, FirstPictureWins) {
  vt::TempDir dir;
  const int pw = 40, ph = 30, w = 360, h = 60;
  const double R = w / (36.0 * deg); // 10 columns per degree over 100°–136°
  const double f = f35_for_scale(R, pw);
  // A covers 116° ± 2°, B 118.5° ± 2°: columns 140–179 and 165–204 of the panorama.
  std::string a = picture(
      dir.file("a.jpg"), pw, ph, [](int, int) { return 0xff0000u; }, record(116, f, 1));
  std::string b = picture(
      dir.file("b.jpg"), pw, ph, [](int, int) { return 0x0000ffu; }, record(118.5, f, 1));
  struct Row {
    std::vector<std::string> order;
    unsigned overlap_red;
  } rows[] = {{{a, b}, 255}, {{b, a}, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.order[0]);
    vt::TiffPicture t = stitch_tiff(dir, row.order, ScanImage::NEAREST, w, h, 100, 136);
    const int y = h / 2;
    // JPEG keeps a flat colour within a level or two.
    EXPECT_NEAR(t.at(150, y, 0), 255, 2) << "only A";
    EXPECT_NEAR(t.at(150, y, 2), 0, 2);
    EXPECT_NEAR(t.at(172, y, 0), row.overlap_red, 2) << "both: the first loaded";
    EXPECT_NEAR(t.at(172, y, 2), 255 - row.overlap_red, 2);
    EXPECT_NEAR(t.at(195, y, 2), 255, 2) << "only B";
    EXPECT_EQ(t.at(120, y, 3), 0u) << "neither";
    EXPECT_EQ(t.at(230, y, 3), 0u) << "neither";
  }
}

// BICUBIC leaves a border of one pixel on the left and top and two on the right and bottom of
// each picture without colour: there a picture loaded later shows through (a grey one behind
// a red one). The red picture is shifted by a quarter pixel right and down (bearing and nick),
// so no sample falls exactly on the border, where rounding in the last bit would decide:
// picture position (x − 968.75, y − 225.75) for panorama pixel (x, y), and the 4 × 4
// neighbourhood fits for ⌊position⌋ in 1 … 61 across and 1 … 45 down.
TEST(Stitch, BicubicBorderShowsTheNextPicture) {
  vt::TempDir dir;
  const int pw = 64, ph = 48, w = 2000, h = 500;
  const double R = w / (380 * deg);
  const double quarter = 0.25 / R / deg; // a quarter pixel, degrees
  std::string front = picture(
      dir.file("front.jpg"), pw, ph, [](int, int) { return 0xff0000u; },
      record(190 + quarter, f35_for_scale(R, pw), 1, quarter));
  std::string back = picture(
      dir.file("back.jpg"), 3 * pw, 3 * ph, [](int, int) { return 0x808080u; },
      record(190, f35_for_scale(R, 3 * pw), 1));
  vt::TiffPicture t = stitch_tiff(dir, {front, back}, ScanImage::BICUBIC, w, h, 0, 380);
  int mismatched = 0, red = 0;
  for (int y = 250 - ph / 2 - 3; y < 250 + ph / 2 + 3; y++)
    for (int x = 1000 - pw / 2 - 3; x < 1000 + pw / 2 + 3; x++) {
      const bool front_shows = x >= 970 && x <= 1030 && y >= 227 && y <= 271;
      // Flat colours come back from JPEG within a level or two.
      const bool is_red = t.at(x, y, 0) >= 253 && t.at(x, y, 1) <= 2 && t.at(x, y, 2) <= 2;
      bool is_grey = true;
      for (int c = 0; c < 3; c++)
        is_grey = is_grey && std::abs(static_cast<int>(t.at(x, y, c)) - 128) <= 2;
      red += is_red;
      if (front_shows ? !is_red : !is_grey) {
        if (mismatched < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << t.at(x, y, 0) << " "
                        << t.at(x, y, 1) << " " << t.at(x, y, 2);
        mismatched++;
      }
    }
  EXPECT_EQ(red, 61 * 45);
  EXPECT_EQ(mismatched, 0);
}

// Keys' cubic convolution kernel with a = −1 in its weight form (independent of the program's
// polynomial form): W(s) = |s|³ − 2|s|² + 1 for |s| ≤ 1, −|s|³ + 5|s|² − 8|s| + 4 for |s| < 2.
double keys_weight(double s) {
  s = fabs(s);
  if (s <= 1)
    return s * s * s - 2 * s * s + 1;
  if (s < 2)
    return -s * s * s + 5 * s * s - 8 * s + 4;
  return 0;
}

// Bicubic samples that overshoot at hard edges are clamped to 0 … 65025 before they reach the
// sink: in a 16-bit TIFF, to 0 and to 65535. The picture (black and white stripes, 3 pixels
// wide) is shifted by a third of a pixel, so samples fall between pixel centres; each output
// value is compared with the clamped weight-form interpolation of the decoded picture.
TEST(Stitch, BicubicOvershootIsClamped) {
  vt::TempDir dir;
  const int pw = 48, ph = 16, w = 2000, h = 500;
  const double R = w / (380 * deg);
  // The picture centre lies a third of a column right of column 1000's bearing.
  const double centre = 190 + (1.0 / 3.0) / R / deg;
  std::string pic = picture(
      dir.file("stripes.jpg"), pw, ph, [](int x, int) { return (x / 3) % 2 ? 0xffffffu : 0u; },
      record(centre, f35_for_scale(R, pw), 1));
  vt::Pixels src = vt::decode_jpeg(pic);
  vt::TiffPicture t = stitch_tiff(dir, {pic}, ScanImage::BICUBIC, w, h, 0, 380, 16);
  int below = 0, above = 0, mismatched = 0, covered = 0;
  const int y = 250;
  const double py = y - 250 + ph / 2.0; // a whole row: only the horizontal kernel acts
  for (int x = 900; x < 1100; x++) {
    if (t.at(x, y, 3) == 0)
      continue;
    covered++;
    const double px = x - 1000 - 1.0 / 3.0 + pw / 2.0;
    const int ix = static_cast<int>(floor(px));
    double v = 0;
    for (int i = ix - 1; i <= ix + 2; i++)
      v += keys_weight(px - i) * src.data[(static_cast<int>(py) * pw + i) * 3] * 255;
    const long rounded = lround(v);
    if (rounded < 0)
      below++;
    if (rounded > 65025)
      above++;
    const long clamped = rounded < 0 ? 0 : (rounded > 65025 ? 65025 : rounded);
    // The sink's 16-bit scale: c × 257 / 255. The reference may round the other way at a half.
    const long want = clamped * 257 / 255;
    if (std::abs(static_cast<long>(t.at(x, y, 0)) - want) > 2)
      mismatched++;
  }
  EXPECT_EQ(covered, pw - 3);
  EXPECT_GT(below, 0) << "the stripes must overshoot below 0";
  EXPECT_GT(above, 0) << "and above 65025";
  EXPECT_EQ(mismatched, 0);
}

// 256 pictures take part; a 257th is ignored without a message. The covering picture shows
// when it is the 256th and not when it is the 257th (the others look the other way).
TEST(Stitch, AtMost256Pictures) {
  vt::TempDir dir;
  std::string away = picture(
      dir.file("away.jpg"), 8, 8, [](int, int) { return 0x00ff00u; }, record(0, 35, 0));
  std::string here = picture(
      dir.file("here.jpg"), 8, 8, [](int, int) { return 0xffffffu; }, record(150, 35, 0), false);
  for (int others : {255, 256}) {
    SCOPED_TRACE(others);
    Stitch st;
    for (int i = 0; i < others; i++)
      st.load_image(away.c_str());
    vt::StderrCapture err;
    st.load_image(here.c_str());
    // A picture that is loaded reads its metadata (and says it has no EXIF); an ignored one
    // is not even opened.
    EXPECT_EQ(err.text(), others == 255 ? here + ": No Exif data found in the file" : "");
    EXPECT_EQ(st.get_num_pics(), 256);
    const std::string out = dir.file("pano.tif");
    TIFFOutputImage sink(out.c_str(), 8);
    st.set_output(&sink);
    ASSERT_EQ(st.resample(ScanImage::NEAREST, 40, 20, 130, 170), 0);
    vt::TiffPicture t = vt::read_tiff(out);
    EXPECT_EQ(t.at(20, 10, 3), others == 255 ? 255u : 0u);
  }
}

// A sink whose init fails (a JPEG path in a missing directory) is dropped: resample reports the
// failure, nothing is written, and the stitcher no longer holds the sink.
TEST(Stitch, SinkWhoseInitFails) {
  vt::TempDir dir;
  std::string pic = picture(dir.file("p.jpg"), 16, 16, noise, record(150, 35, 0));
  Stitch st;
  st.load_image(pic.c_str());
  const std::string out = dir.file("missing/pano.jpg");
  JPEGOutputImage sink(out.c_str(), 90);
  st.set_output(&sink);
  auto before = vt::snapshot(dir.path());
  vt::StderrCapture err;
  EXPECT_EQ(st.resample(ScanImage::NEAREST, 40, 20, 130, 170), 1);
  EXPECT_EQ(err.text(), "can't open " + out + "\n");
  EXPECT_EQ(vt::snapshot(dir.path()), before);
  EXPECT_EQ(st.set_output(nullptr), nullptr) << "the failed sink was dropped";
}

// A sink that keeps every call it receives with the thread it came on, and refuses the row
// `refuse` (none when negative); once it has refused a row it cannot be finished, as a file
// sink whose output failed.
class RecordingSink : public OutputImage {
public:
  struct Call {
    char kind; // 'i' init, 'p' set_pixel, 'l' next_line, 'd' done
    int row, x, r, g, b;
    bool operator==(const Call &o) const {
      return kind == o.kind && row == o.row && x == o.x && r == o.r && g == o.g && b == o.b;
    }
  };
  explicit RecordingSink(int refused_row) : refuse(refused_row) {}
  std::vector<Call> calls;
  std::vector<std::thread::id> threads; ///< of each call

protected:
  int init_internal() override { return record({'i', -1, 0, 0, 0, 0}); }
  int set_pixel_internal(int x, int r, int g, int b) override {
    return record({'p', line, x, r, g, b});
  }
  // `line` has already advanced past the row being completed.
  int next_line_internal() override {
    record({'l', line - 1, 0, 0, 0, 0});
    return line - 1 == refuse ? 1 : 0;
  }
  int done_internal() override {
    record({'d', -1, 0, 0, 0, 0});
    return refuse >= 0 ? 1 : 0;
  }

private:
  int record(const Call &c) {
    calls.push_back(c);
    threads.push_back(std::this_thread::get_id());
    return 0;
  }
  int refuse;
};

// The sink protocol with any number of threads: every call reaches the sink on the calling
// thread (the preview handles its window events there), row after row, with the pixels of a
// single thread. A sink that refuses a row gets nothing after it but the completion of the
// next row and done, and resample returns; refused rows: the first, a block's last and the
// next block's first (32 rows a block, 3 in the ring: 95 and 96 reuse the first buffer), the
// last. The panorama (120 × 150, 100°–140°) is partly covered by a picture of noise.
TEST(Stitch, SinkCallsStayOnTheCallingThreadInRowOrder) {
  vt::TempDir dir;
  const int w = 120, h = 150, pw = 80, ph = 100;
  const double R = w / (40 * deg);
  std::string pic = picture(dir.file("p.jpg"), pw, ph, noise, record(120, f35_for_scale(R, pw), 1));
  const char *saved = getenv("VARDEL_THREADS");
  const std::string saved_value = saved ? saved : "";
  auto stitch = [&](const char *threads, RecordingSink &sink) {
    setenv("VARDEL_THREADS", threads, 1);
    Stitch st;
    st.load_image(pic.c_str());
    st.set_output(&sink);
    return st.resample(ScanImage::BICUBIC, w, h, 100, 140);
  };
  RecordingSink reference(-1);
  ASSERT_EQ(stitch("1", reference), 0);

  struct Row {
    const char *threads;
    int refuse;
  } rows[] = {{"3", -1}, {"16", -1}, {"1", 40},  {"2", 0},    {"4", 31},
              {"4", 32}, {"16", 95}, {"16", 96}, {"7", h - 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.threads) + " threads, refused row " + std::to_string(row.refuse));
    RecordingSink sink(row.refuse);
    EXPECT_EQ(stitch(row.threads, sink), row.refuse >= 0 ? 1 : 0);
    std::vector<RecordingSink::Call> want = reference.calls;
    if (row.refuse >= 0) {
      size_t end = 0;
      while (!(want[end].kind == 'l' && want[end].row == row.refuse))
        end++;
      want.resize(end + 1);
      if (row.refuse + 1 < h)
        want.push_back({'l', row.refuse + 1, 0, 0, 0, 0});
      want.push_back({'d', -1, 0, 0, 0, 0});
    }
    EXPECT_TRUE(sink.calls == want)
        << sink.calls.size() << " calls, " << want.size() << " expected";
    size_t elsewhere = 0;
    for (const std::thread::id &id : sink.threads)
      elsewhere += id != std::this_thread::get_id();
    EXPECT_EQ(elsewhere, 0u) << "calls from another thread";
  }
  if (saved)
    setenv("VARDEL_THREADS", saved_value.c_str(), 1);
  else
    unsetenv("VARDEL_THREADS");
}

// Degenerate requests touch no sink and report failure: sizes of 0 or less, an empty range,
// ranges that are not finite numbers.
TEST(Stitch, DegenerateRequests) {
  struct Row {
    int w, h;
    double from, to;
    const char *why;
  } rows[] = {
      {0, 10, 0, 380, "no columns"},        {10, 0, 0, 380, "no rows"},
      {-5, 10, 0, 380, "negative width"},   {10, 10, 100, 100, "empty range"},
      {10, 10, NAN, 100, "range from NaN"}, {10, 10, 0, INFINITY, "infinite range"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.why);
    vt::TempDir dir;
    Stitch st;
    const std::string out = dir.file("pano.jpg");
    JPEGOutputImage sink(out.c_str(), 90);
    st.set_output(&sink);
    vt::StderrCapture err;
    EXPECT_EQ(st.resample(ScanImage::NEAREST, row.w, row.h, row.from, row.to), 1);
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(vt::snapshot(dir.path()).empty());
  }
}

// A picture that does not decode, or does not exist, is named on standard error and covers no
// direction; the pictures after it still do.
TEST(Stitch, UnreadablePicturesCoverNothing) {
  vt::TempDir dir;
  const std::string broken = dir.file("broken.jpg");
  vt::write_file(broken, "not a picture");
  const std::string missing = dir.file("missing.jpg");
  std::string pic = picture(
      dir.file("p.jpg"), 16, 16, [](int, int) { return 0xffffffu; }, record(150, 35, 0));
  Stitch st;
  vt::StderrCapture err;
  st.load_image(broken.c_str());
  st.load_image(missing.c_str());
  st.load_image(pic.c_str());
  std::string text = err.text();
  EXPECT_NE(text.find("Could not load image " + broken + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Could not load image " + missing + "\n"), std::string::npos) << text;
  const std::string out = dir.file("pano.tif");
  TIFFOutputImage sink(out.c_str(), 8);
  st.set_output(&sink);
  ASSERT_EQ(st.resample(ScanImage::BICUBIC, 40, 20, 130, 170), 0);
  vt::TiffPicture t = vt::read_tiff(out);
  EXPECT_EQ(t.at(20, 10, 3), 255u);
  EXPECT_NEAR(t.at(20, 10, 0), 255, 2);
}

// A picture without a record stitches with the defaults: a rectilinear camera looking at
// bearing 0 on the horizon with 35 mm, i.e. a scale of its width in pixels per unit of tangent.
TEST(Stitch, PictureWithoutRecordUsesTheDefaults) {
  vt::TempDir dir;
  std::string pic = picture(
      dir.file("plain.jpg"), 40, 30, [](int, int) { return 0xffffffu; }, "");
  Stitch st;
  vt::StderrCapture err;
  st.load_image(pic.c_str());
  err.text();
  const std::string out = dir.file("pano.tif");
  TIFFOutputImage sink(out.c_str(), 8);
  st.set_output(&sink);
  // -60° … 60° over 120 columns: 1° per column, bearing 0 in column 60.
  ASSERT_EQ(st.resample(ScanImage::NEAREST, 120, 40, -60, 60), 0);
  vt::TiffPicture t = vt::read_tiff(out);
  // Half the width (20 px) at scale 40 px: atan(0.5) = 26.6° either side of north.
  EXPECT_EQ(t.at(60, 20, 3), 255u);
  EXPECT_EQ(t.at(60 + 25, 20, 3), 255u);
  EXPECT_EQ(t.at(60 - 25, 20, 3), 255u);
  EXPECT_EQ(t.at(60 + 29, 20, 3), 0u);
  EXPECT_EQ(t.at(60 - 29, 20, 3), 0u);
}

// The panorama by its definition, one direction at a time: each pixel asks every picture in
// loading order for its colour (Picture::get_pixel) and takes the first answer, clamped to
// 0 … 65025. The stitcher computes the same function faster; its sink calls must match these
// exactly (the same pixels set, the same values, in the same order).
std::vector<RecordingSink::Call> reference_stitch(const std::vector<std::string> &files,
                                                  ScanImage::mode_t m, int w, int h, double from,
                                                  double to) {
  std::vector<std::unique_ptr<Picture>> pics;
  for (const std::string &f : files) {
    pics.emplace_back(new Picture());
    pics.back()->load_image(f.c_str());
  }
  const double start = angles::deg2rad(from);
  const double range = angles::deg2rad(to) - start;
  const double step = range / w, R = w / range;
  auto clamp = [](int c) { return c < 0 ? 0 : (c > 65025 ? 65025 : c); };
  std::vector<RecordingSink::Call> calls = {{'i', -1, 0, 0, 0, 0}};
  for (int y = 0; y < h; y++) {
    const double a_nick = atan((h / 2 - y) / R);
    for (int x = 0; x < w; x++) {
      const double a_alph = start + x * step;
      int r, g, b;
      for (const auto &p : pics)
        if (p->get_pixel(m, a_alph, a_nick, &r, &g, &b) == 0) {
          calls.push_back({'p', y, x, clamp(r), clamp(g), clamp(b)});
          break;
        }
    }
    calls.push_back({'l', y, 0, 0, 0, 0});
  }
  calls.push_back({'d', -1, 0, 0, 0, 0});
  return calls;
}

// The stitcher against the definition, both samplings, on 1, 2 and all threads: the same sink
// calls, so the same bytes in every file format. The scenes cover what the stitcher's shortcuts
// (per-picture tables and coverage bounds) must get right: the demo pair (calibrated, lens
// distortion, nick and tilt), panoramas across north and pictures straddling it, strong
// distortion, a range beyond 360° and a reversed range, pictures that overlap, that do not, a
// cylindrical picture, one steeply pitched (whose border curves in the panorama), one that does
// not decode and a range no picture covers.
TEST(Stitch, SameAsTheDefinitionForEveryThreadCount) {
  vt::TempDir dir;
  const int pw = 120, ph = 80;
  auto pic = [&](const std::string &name, double bearing, double f35, int proj, double nick,
                 double tilt, double k0 = 0, double k1 = 0, double x0 = 0) {
    return picture(dir.file(name), pw, ph, noise,
                   vt::record(11, 47, 2000, bearing, nick, tilt, f35, proj, k0, k1, x0));
  };
  const std::string demo_left = VARDEL_SOURCE_DIR "/data/demo/demo-left.jpg";
  const std::string demo_right = VARDEL_SOURCE_DIR "/data/demo/demo-right.jpg";
  const std::string north_a = pic("north-a.jpg", 350, 30, 0, 2, 1);
  const std::string north_b = pic("north-b.jpg", 8, 28, 0, -3, -2);
  const std::string straddle = pic("straddle.jpg", 359.5, 24, 0, 0, 0);
  const std::string barrel = pic("barrel.jpg", 120, 24, 0, 1, 3, -0.25, 0.05, 0.03);
  const std::string pincushion = pic("pincushion.jpg", 150, 30, 0, -1, -4, 0.3, 0.1, -0.05);
  const std::string cylinder = pic("cylinder.jpg", 200, 40, 1, 4, 2);
  const std::string steep = pic("steep.jpg", 250, 20, 0, 50, 5);
  const std::string apart = pic("apart.jpg", 300, 60, 0, 0, 0);
  const std::string broken = dir.file("broken.jpg");
  vt::write_file(broken, "not a picture");
  struct Row {
    const char *name;
    std::vector<std::string> files;
    int w, h;
    double from, to;
  } rows[] = {
      {"demo pair", {demo_left, demo_right}, 700, 160, 0, 130},
      {"across north", {north_a, north_b, straddle}, 600, 140, 300, 420},
      {"across north, negative start", {straddle, north_b, north_a}, 500, 121, -60, 40},
      {"distorted", {barrel, pincushion}, 520, 200, 80, 190},
      {"over 360 degrees", {north_a, barrel, cylinder, steep, apart, straddle}, 900, 181, 0, 380},
      {"reversed range", {north_b, barrel, steep}, 640, 150, 360, 0},
      {"overlapping", {pincushion, barrel, cylinder}, 480, 120, 90, 230},
      {"not overlapping", {apart, north_b, broken, cylinder}, 720, 90, 0, 360},
      {"steep", {steep, apart}, 300, 300, 200, 320},
      {"nothing covered", {apart, barrel}, 200, 50, 160, 180},
  };
  const char *saved = getenv("VARDEL_THREADS");
  const std::string saved_value = saved ? saved : "";
  vt::StderrCapture quiet; // the picture that does not decode is reported on every load
  for (const Row &row : rows)
    for (ScanImage::mode_t m : {ScanImage::NEAREST, ScanImage::BICUBIC}) {
      const std::vector<RecordingSink::Call> want =
          reference_stitch(row.files, m, row.w, row.h, row.from, row.to);
      // Each scene but the last shows some picture (else it would test nothing).
      const bool shows = std::any_of(want.begin(), want.end(),
                                     [](const RecordingSink::Call &c) { return c.kind == 'p'; });
      EXPECT_EQ(shows, std::string(row.name) != "nothing covered") << row.name;
      for (const char *threads : {"1", "2", ""}) {
        SCOPED_TRACE(std::string(row.name) + (m == ScanImage::BICUBIC ? ", bicubic" : "") +
                     ", threads " + (*threads ? threads : "all"));
        if (*threads)
          setenv("VARDEL_THREADS", threads, 1);
        else
          unsetenv("VARDEL_THREADS");
        Stitch st;
        for (const std::string &f : row.files)
          st.load_image(f.c_str());
        RecordingSink sink(-1);
        st.set_output(&sink);
        EXPECT_EQ(st.resample(m, row.w, row.h, row.from, row.to), 0);
        EXPECT_TRUE(sink.calls == want)
            << sink.calls.size() << " calls, " << want.size() << " expected";
      }
    }
  if (saved)
    setenv("VARDEL_THREADS", saved_value.c_str(), 1);
  else
    unsetenv("VARDEL_THREADS");
}

} // namespace

namespace {

// Pictures decoded together give what loading them one after another gives: the same messages
// in the same order (a broken file, a missing one, one without a record among good ones) and
// the same panorama.
TEST(Stitch, LoadImagesAsOneAfterAnother) {
  vt::TempDir dir;
  const std::string a = picture(dir.file("a.jpg"), 90, 60, noise, record(100, 30, 0));
  const std::string b = picture(dir.file("b.jpg"), 90, 60, noise, "", false);
  const std::string broken = dir.file("broken.jpg");
  vt::write_file(broken, std::string("\xff\xd8\xff\xe0", 4) + "cut short");
  const std::string missing = dir.file("missing.jpg");
  const std::vector<std::string> files = {a, broken, missing, b, a};
  auto stitch = [&](bool together, std::string *messages) {
    Stitch st;
    vt::StderrCapture err;
    if (together) {
      std::vector<const char *> names;
      for (const std::string &f : files)
        names.push_back(f.c_str());
      st.load_images(names.data(), static_cast<int>(names.size()));
    } else {
      for (const std::string &f : files)
        st.load_image(f.c_str());
    }
    *messages = err.text();
    EXPECT_EQ(st.get_num_pics(), static_cast<int>(files.size()));
    RecordingSink sink(-1);
    st.set_output(&sink);
    EXPECT_EQ(st.resample(ScanImage::BICUBIC, 300, 80, 60, 140), 0);
    return sink.calls;
  };
  std::string one_by_one, together;
  const std::vector<RecordingSink::Call> want = stitch(false, &one_by_one);
  EXPECT_TRUE(stitch(true, &together) == want);
  EXPECT_EQ(together, one_by_one);
  EXPECT_NE(one_by_one.find("Could not load image " + broken), std::string::npos) << one_by_one;
}

} // namespace
