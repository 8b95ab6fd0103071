// decode_jpeg_file against the toolkit's JPEG reader: the same pixels, the same number of
// channels and the same messages for the demo pictures, the camera pictures of the fixtures,
// grey and CMYK pictures, files cut short and files that are no JPEG at all; and the limit on
// the decoded size, decided at the frame header.

#include <gtest/gtest.h>

#include "PixelImage.h"

#include "PictureSupport.h"
#include "TestSupport.h"

#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>

// After GoogleTest: the toolkit's headers bring in Xlib's macros (None, Bool, ...).
#include <FL/Fl_JPEG_Image.H>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A JPEG of w × h pixels with `components` channels in colour space `space` (quality 90); the
// samples are a fixed function of position and channel.
void write_jpeg(const std::string &path, int w, int h, int components, J_COLOR_SPACE space) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * components);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++)
      for (int c = 0; c < components; c++)
        row[static_cast<size_t>(x) * components + c] =
            static_cast<JSAMPLE>((x * 7 + y * 13 + c * 60) & 0xff);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(f);
}

// The first `bytes` bytes of `from` as the file `to`.
void cut(const std::string &from, const std::string &to, size_t bytes) {
  std::string data = vt::read_file(from);
  vt::write_file(to, data.substr(0, std::min(bytes, data.size())));
}

struct Decoded {
  int w = 0, h = 0, d = 0;
  std::vector<unsigned char> bytes;
  std::string err;
};

Decoded toolkit(const std::string &path) {
  Decoded r;
  vt::StderrCapture err;
  {
    Fl_JPEG_Image img(path.c_str());
    r.w = img.w();
    r.h = img.h();
    r.d = img.d();
    if (r.w > 0 && r.h > 0) {
      EXPECT_EQ(img.count(), 1);
      EXPECT_TRUE(img.ld() == 0 || img.ld() == r.w * r.d) << "packed rows";
      const unsigned char *p = reinterpret_cast<const unsigned char *>(img.data()[0]);
      r.bytes.assign(p, p + static_cast<size_t>(r.w) * r.h * r.d);
    }
  }
  r.err = err.text();
  return r;
}

Decoded ours(const std::string &path, int *ret) {
  Decoded r;
  vt::StderrCapture err;
  PixelImage img;
  *ret = decode_jpeg_file(path.c_str(), &img);
  r.err = err.text();
  r.w = img.width;
  r.h = img.height;
  r.d = img.channels;
  r.bytes = img.data;
  EXPECT_EQ(img.data.size(), static_cast<size_t>(r.w) * r.h * r.d);
  return r;
}

TEST(PixelImage, DecodesAsTheToolkitDoes) {
  vt::TempDir dir;
  const std::string demo = VARDEL_SOURCE_DIR "/data/demo/";
  const std::string cams = VARDEL_FIXTURES "/camera-jpegs/";
  write_jpeg(dir.file("grey.jpg"), 37, 21, 1, JCS_GRAYSCALE);
  write_jpeg(dir.file("rgb.jpg"), 37, 21, 3, JCS_RGB);
  write_jpeg(dir.file("cmyk.jpg"), 37, 21, 4, JCS_CMYK);
  const size_t demo_size = vt::read_file(demo + "demo.jpg").size();
  cut(demo + "demo.jpg", dir.file("half.jpg"), demo_size / 2);
  cut(demo + "demo.jpg", dir.file("header.jpg"), 300);
  vt::write_file(dir.file("text.jpg"), "not a picture");
  vt::write_file(dir.file("empty.jpg"), "");
  struct Row {
    std::string path;
    int ret; // decode_jpeg_file's result
    const char *why;
  } rows[] = {
      {demo + "demo.jpg", 0, "demo picture"},
      {demo + "demo-left.jpg", 0, "demo picture"},
      {demo + "demo-right.jpg", 0, "demo picture"},
      {cams + "Canon_40D.jpg", 0, "camera picture"},
      {cams + "DSCN0010.jpg", 0, "camera picture"},
      {cams + "corrupted.jpg", 0, "camera picture with broken EXIF"},
      {cams + "image01088.jpg", 0, "camera picture"},
      {dir.file("grey.jpg"), 0, "grey: RGB output all the same"},
      {dir.file("rgb.jpg"), 0, "small RGB picture"},
      {dir.file("cmyk.jpg"), 1, "CMYK: no RGB conversion, an error after the start"},
      {dir.file("half.jpg"), 0, "cut in half: decoded as far as it goes, quietly"},
      {dir.file("header.jpg"), 1, "cut in the header: an error before the start"},
      {dir.file("text.jpg"), 1, "no JPEG"},
      {dir.file("empty.jpg"), 1, "empty file"},
      {dir.file("missing.jpg"), 1, "missing file: quietly empty"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.why) + ": " + row.path);
    Decoded want = toolkit(row.path);
    int ret = -1;
    Decoded got = ours(row.path, &ret);
    EXPECT_EQ(ret, row.ret);
    EXPECT_EQ(got.w, want.w);
    EXPECT_EQ(got.h, want.h);
    if (want.w > 0) {
      EXPECT_EQ(got.d, want.d);
    }
    EXPECT_TRUE(got.bytes == want.bytes) << "pixels differ";
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(ret == 0, want.w > 0 && want.h > 0);
  }
}

// The size decision at the frame header: a 20000 × 20000 RGB picture (1.2 GB) is taken, one
// past 2^31 − 1 bytes is not, and sizes whose product overflows 64 bits are refused, not
// wrapped.
TEST(PixelImageSize, LimitAtTheHeader) {
  const unsigned long huge = ~0ul;
  struct Row {
    unsigned long w, h;
    unsigned c;
    size_t limit;
    bool fits;
  } rows[] = {
      {20000, 20000, 3, max_decoded_bytes, true},
      {26754, 26754, 3, max_decoded_bytes, true}, // 2 147 329 548 bytes
      {26755, 26755, 3, max_decoded_bytes, false},
      {40000, 40000, 3, max_decoded_bytes, false}, // 4.8e9: wraps an int
      {65500, 65500, 3, max_decoded_bytes, false},
      {65500, 1, 3, max_decoded_bytes, true},
      {715827882, 1, 3, max_decoded_bytes, true}, // 2^31 − 2 bytes
      {715827883, 1, 3, max_decoded_bytes, false},
      {huge, huge, 3, ~size_t{0}, false}, // the product overflows
      {0, huge, 3, 0, true},              // no pixels
      {37, 21, 3, 37 * 21 * 3, true},
      {37, 21, 3, 37 * 21 * 3 - 1, false},
  };
  for (const Row &r : rows)
    EXPECT_EQ(decoded_size_fits(r.w, r.h, r.c, r.limit), r.fits)
        << r.w << " x " << r.h << " x " << r.c << " in " << r.limit;
}

// The decoder refuses by the header alone: a limit one byte short of the picture, and the
// default for the demo picture with a frame header declaring 40000 × 40000 pixels (4.8 GB,
// never allocated).
TEST(PixelImageSize, DecoderRefusesLargePictures) {
  vt::TempDir dir;
  const std::string small = dir.file("small.jpg");
  write_jpeg(small, 37, 21, 3, JCS_RGB);
  PixelImage img;
  EXPECT_EQ(decode_jpeg_file(small.c_str(), &img, 37 * 21 * 3), 0);
  EXPECT_EQ(img.width, 37);
  {
    vt::StderrCapture err;
    EXPECT_EQ(decode_jpeg_file(small.c_str(), &img, 37 * 21 * 3 - 1), 1);
    EXPECT_EQ(err.text(), "JPEG file \"" + small +
                              "\" is too large: 37 x 21 pixels need 2331 bytes, more than 2330.\n");
  }
  EXPECT_TRUE(img.empty());
  EXPECT_TRUE(img.data.empty());

  // Frame header (SOF0): height at +5, width at +7 from its marker.
  std::string jpeg = vt::read_file(VARDEL_SOURCE_DIR "/data/demo/demo-left.jpg");
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\x9C\x40\x9C\x40"); // 40000, 40000
  const std::string huge = dir.file("huge.jpg");
  vt::write_file(huge, jpeg);
  vt::StderrCapture err;
  EXPECT_EQ(decode_jpeg_file(huge.c_str(), &img), 1);
  EXPECT_EQ(err.text(), "JPEG file \"" + huge +
                            "\" is too large: 40000 x 40000 pixels need 4800000000 bytes, "
                            "more than 2147483647.\n");
  EXPECT_TRUE(img.empty());
}

} // namespace
