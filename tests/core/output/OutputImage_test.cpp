// The file sinks (JPEGOutputImage, TIFFOutputImage) and the row protocol of OutputImage: the
// guards, the colour scales, the TIFF tags, and the temporary file that replaces the target only
// when the picture is complete. Every result is read back from the file with libjpeg or libtiff.

#include "JPEGOutputImage.h"
#include "PictureSupport.h"
#include "TIFFOutputImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tiffio.h>
#include <vector>

namespace {

// A sink kind of the table the protocol tests run over, with the decoder of its files. JPEG is
// written at quality 100, where every DCT coefficient is quantised with step 1: grey pictures
// (no chroma, so the chroma subsampling loses nothing) come back within a few levels, and flat
// grey 8 × 8 blocks, which carry only their DC coefficient, come back exactly.
struct Kind {
  const char *name;
  std::function<OutputImage *(const std::string &)> make;
  bool jpeg;
  int bits; // TIFF bits per sample
};

const Kind kinds[] = {
    {"JPEG", [](const std::string &p) { return new JPEGOutputImage(p.c_str(), 100); }, true, 8},
    {"TIFF 8", [](const std::string &p) { return new TIFFOutputImage(p.c_str(), 8); }, false, 8},
    {"TIFF 16", [](const std::string &p) { return new TIFFOutputImage(p.c_str(), 16); }, false, 16},
};

// Grey levels of an isolated pixel in a JPEG of quality 100 move by the integer DCT's rounding
// only; 4 levels is far below the 255 between set and unset pixels.
const int jpeg_grey_tolerance = 4;

// A decoded file as 8-bit values: red of every pixel (the tests write grey) and the coverage
// sample (-1 for JPEG, which has none). 16-bit samples v × 257 are divided back by 257.
struct Decoded {
  int width = 0, height = 0;
  std::vector<int> grey, alpha;
  int at(int x, int y) const { return grey[static_cast<size_t>(y) * width + x]; }
  int alpha_at(int x, int y) const { return alpha[static_cast<size_t>(y) * width + x]; }
};

Decoded decode(const Kind &k, const std::string &path) {
  Decoded d;
  if (k.jpeg) {
    vt::Pixels px = vt::decode_jpeg(path);
    d.width = px.width;
    d.height = px.height;
    for (size_t i = 0; i + 2 < px.data.size(); i += 3) {
      d.grey.push_back(px.data[i]);
      d.alpha.push_back(-1);
    }
    return d;
  }
  vt::TiffPicture t = vt::read_tiff(path);
  d.width = t.width;
  d.height = t.height;
  const unsigned div = t.bits == 16 ? 257 : 1;
  for (int y = 0; y < t.height; y++)
    for (int x = 0; x < t.width; x++) {
      d.grey.push_back(static_cast<int>(t.at(x, y, 0) / div));
      d.alpha.push_back(static_cast<int>(t.at(x, y, 3) / div));
    }
  return d;
}

// Expects the decoded grey level `got` to be `want` (exactly for TIFF).
void expect_grey(const Kind &k, int got, int want, const char *what) {
  SCOPED_TRACE(what);
  if (k.jpeg) {
    EXPECT_NEAR(got, want, jpeg_grey_tolerance);
  } else
    EXPECT_EQ(got, want);
}

const int white = 65025; // 255 × 255

TEST(FileSinks, RefuseEverythingBeforeInit) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    std::unique_ptr<OutputImage> out(k.make(dir.file("out")));
    EXPECT_EQ(out->set_pixel(0, white, white, white), 1);
    EXPECT_EQ(out->next_line(), 1);
    EXPECT_EQ(out->done(), 1);
    out.reset();
    EXPECT_TRUE(vt::snapshot(dir.path()).empty()) << "nothing is written before init";
  }
}

// x = −1 and x = W are refused and change nothing; the first and last columns are accepted.
// Pixels never set are black with no coverage.
TEST(FileSinks, PixelsOutsideTheRowAreRefused) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("out");
    std::unique_ptr<OutputImage> out(k.make(path));
    ASSERT_EQ(out->init(16, 8), 0);
    for (int y = 0; y < 8; y++) {
      EXPECT_EQ(out->set_pixel(-1, white, white, white), 1);
      EXPECT_EQ(out->set_pixel(16, white, white, white), 1);
      EXPECT_EQ(out->set_pixel(0, white, white, white), 0);
      EXPECT_EQ(out->set_pixel(15, white, white, white), 0);
      EXPECT_EQ(out->next_line(), 0);
    }
    EXPECT_EQ(out->done(), 0);
    Decoded d = decode(k, path);
    ASSERT_EQ(d.width, 16);
    ASSERT_EQ(d.height, 8);
    for (int y = 0; y < 8; y++) {
      SCOPED_TRACE(y);
      expect_grey(k, d.at(0, y), 255, "first column");
      expect_grey(k, d.at(15, y), 255, "last column");
      for (int x = 1; x < 15; x++)
        expect_grey(k, d.at(x, y), 0, "unset");
      if (!k.jpeg) {
        EXPECT_EQ(d.alpha_at(0, y), 255);
        EXPECT_EQ(d.alpha_at(15, y), 255);
        EXPECT_EQ(d.alpha_at(7, y), 0);
      }
    }
  }
}

// After H rows every further next_line is refused, and so is a pixel for a row beyond the
// picture; done() then finishes exactly H rows. Each row has its own grey level, so a lost or
// repeated row shows.
TEST(FileSinks, ExactlyHRowsAreWritten) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("out");
    std::unique_ptr<OutputImage> out(k.make(path));
    const int W = 8, H = 24;
    ASSERT_EQ(out->init(W, H), 0);
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++)
        out->set_pixel(x, 255 * 10 * y, 255 * 10 * y, 255 * 10 * y);
      EXPECT_EQ(out->next_line(), 0);
    }
    EXPECT_EQ(out->set_pixel(0, white, white, white), 1) << "no row left";
    EXPECT_EQ(out->next_line(), 1);
    EXPECT_EQ(out->next_line(), 1);
    EXPECT_EQ(out->done(), 0);
    Decoded d = decode(k, path);
    ASSERT_EQ(d.width, W);
    ASSERT_EQ(d.height, H);
    for (int y = 0; y < H; y++) {
      SCOPED_TRACE(y);
      // JPEG blocks of eight rows with steps of 10 between them are not flat: a few levels.
      if (k.jpeg) {
        EXPECT_NEAR(d.at(3, y), 10 * y, jpeg_grey_tolerance);
      } else
        EXPECT_EQ(d.at(3, y), 10 * y);
    }
  }
}

// done() without a next_line after the last row still writes that row.
TEST(FileSinks, DoneCompletesTheLastRow) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("out");
    std::unique_ptr<OutputImage> out(k.make(path));
    ASSERT_EQ(out->init(8, 16), 0);
    for (int y = 0; y < 16; y++) {
      for (int x = 0; x < 8; x++)
        out->set_pixel(x, y < 8 ? 0 : white, y < 8 ? 0 : white, y < 8 ? 0 : white);
      if (y < 15) {
        EXPECT_EQ(out->next_line(), 0);
      }
    }
    EXPECT_EQ(out->done(), 0);
    Decoded d = decode(k, path);
    ASSERT_EQ(d.height, 16);
    expect_grey(k, d.at(4, 15), 255, "last row");
    if (!k.jpeg) {
      EXPECT_EQ(d.alpha_at(4, 15), 255);
    }
  }
}

// A caller that stops early still gets a file of the announced size: the rows it never
// completed are black with no coverage.
TEST(FileSinks, DoneFillsRowsNeverWritten) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("out");
    std::unique_ptr<OutputImage> out(k.make(path));
    ASSERT_EQ(out->init(8, 16), 0);
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++)
        out->set_pixel(x, white, white, white);
      out->next_line();
    }
    EXPECT_EQ(out->done(), 0);
    Decoded d = decode(k, path);
    ASSERT_EQ(d.height, 16);
    for (int y = 0; y < 16; y++) {
      SCOPED_TRACE(y);
      expect_grey(k, d.at(4, y), y < 8 ? 255 : 0, "row");
      if (!k.jpeg) {
        EXPECT_EQ(d.alpha_at(4, y), y < 8 ? 255 : 0);
      }
    }
  }
}

// The sinks' files do not depend on the number of threads nor on how the pixels arrive: every
// kind is written once pixel by pixel on one thread, then on 1, 2 and all threads with the rows
// handed over by set_row (a few pixels set again afterwards by set_pixel, components above the
// scale among them). The JPEG file must also be what the encoder writes for the same pixels in
// one go. 150 rows wrap around the rows the JPEG sink's compression thread holds at once.
TEST(FileSinks, SameBytesForEveryThreadCountAndWayOfSettingPixels) {
  const int w = 50, h = 150;
  auto pixel = [](int x, int y) {
    OutputImage::RowPixel p;
    const unsigned v = (static_cast<unsigned>(x * 31 + y * 17) * 2654435761u) >> 9;
    p.r = static_cast<uint16_t>(v % 65536);
    p.g = static_cast<uint16_t>((x * 1300 + y * 100) % 65026);
    p.b = static_cast<uint16_t>(255 * ((x ^ y) & 255));
    p.set = (x * y) % 7 != 3;
    return p;
  };
  auto again = [](int x, int y) { return (x + y) % 13 == 0; }; // set again by set_pixel
  auto clamped = [](int c) { return c > white ? white : c; };
  const char *saved = getenv("VARDEL_THREADS");
  const std::string saved_value = saved ? saved : "";
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string ref = dir.file("ref");
    setenv("VARDEL_THREADS", "1", 1);
    {
      std::unique_ptr<OutputImage> out(k.make(ref));
      ASSERT_EQ(out->init(w, h), 0);
      for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
          const OutputImage::RowPixel p = pixel(x, y);
          if (p.set)
            out->set_pixel(x, p.r, p.g, p.b);
          if (again(x, y))
            out->set_pixel(x, white, 0, y * 255);
        }
        ASSERT_EQ(out->next_line(), 0);
      }
      ASSERT_EQ(out->done(), 0);
    }
    const std::string want = vt::read_file(ref);
    if (k.jpeg) {
      std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3, 0);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          unsigned char *q = &rgb[(static_cast<size_t>(y) * w + x) * 3];
          const OutputImage::RowPixel p = pixel(x, y);
          if (p.set) {
            q[0] = static_cast<unsigned char>(clamped(p.r) / 255);
            q[1] = static_cast<unsigned char>(clamped(p.g) / 255);
            q[2] = static_cast<unsigned char>(clamped(p.b) / 255);
          }
          if (again(x, y)) {
            q[0] = 255;
            q[1] = 0;
            q[2] = static_cast<unsigned char>(y);
          }
        }
      const std::string direct = dir.file("direct.jpg");
      FILE *f = fopen(direct.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      JpegEncoder::Settings settings;
      settings.quality = 100;
      EXPECT_EQ(encode_jpeg(f, rgb.data(), w, h, settings), 0);
      fclose(f);
      EXPECT_TRUE(vt::read_file(direct) == want) << "the sink's file is not the encoder's";
    }
    for (const char *threads : {"1", "2", ""}) {
      SCOPED_TRACE(*threads ? threads : "all");
      if (*threads)
        setenv("VARDEL_THREADS", threads, 1);
      else
        unsetenv("VARDEL_THREADS");
      const std::string path = dir.file("out");
      std::unique_ptr<OutputImage> out(k.make(path));
      ASSERT_EQ(out->init(w, h), 0);
      std::vector<OutputImage::RowPixel> row(static_cast<size_t>(w));
      for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
          row[x] = pixel(x, y);
        EXPECT_EQ(out->set_row(row.data()), 0);
        for (int x = 0; x < w; x++)
          if (again(x, y))
            out->set_pixel(x, white, 0, y * 255);
        ASSERT_EQ(out->next_line(), 0);
      }
      EXPECT_EQ(out->set_row(row.data()), 1) << "a row beyond the picture is refused";
      ASSERT_EQ(out->done(), 0);
      EXPECT_TRUE(vt::read_file(path) == want) << "the file differs";
    }
  }
  if (saved)
    setenv("VARDEL_THREADS", saved_value.c_str(), 1);
  else
    unsetenv("VARDEL_THREADS");
}

// Components on the scale 0 … 65025 become bytes by truncating division by 255 (8-bit TIFF and
// JPEG) or v × 257 / 255 (16-bit TIFF). Each value fills a flat 8 × 8 grey block, which a JPEG
// of quality 100 keeps exactly, so truncation (254 → 0) is told from rounding (254 → 1).
TEST(FileSinks, ColourScales) {
  struct Row {
    int component;
    int byte;      // 8-bit sample: component / 255, truncated
    unsigned word; // 16-bit sample: component × 257 / 255, truncated
    const char *why;
  } rows[] = {
      {65025, 255, 65535, "white: 255 × 255"},
      {254, 0, 255, "just below one level: truncated to 0; 254 × 257 / 255 = 255.99"},
      {255 * 128 + 254, 128, 33151, "most of a level above 128: 128; 32894 × 257 / 255 = 33151.99"},
      {255 * 128, 128, 32896, "mid grey 128: 128 × 257"},
      {0, 0, 0, "black"},
      {70000, 255, 65535, "above the scale: clamped to white"},
      {-5, 0, 0, "below the scale: clamped to black"},
  };
  const int n = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("out");
    std::unique_ptr<OutputImage> out(k.make(path));
    ASSERT_EQ(out->init(8 * n, 8), 0);
    for (int y = 0; y < 8; y++) {
      for (int i = 0; i < n; i++)
        for (int x = 0; x < 8; x++)
          out->set_pixel(8 * i + x, rows[i].component, rows[i].component, rows[i].component);
      out->next_line();
    }
    ASSERT_EQ(out->done(), 0);
    if (k.jpeg) {
      vt::Pixels px = vt::decode_jpeg(path);
      ASSERT_EQ(px.width, 8 * n);
      for (int i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].why);
        for (int c = 0; c < 3; c++)
          EXPECT_EQ(px.data[3 * (8 * i + 3) + c], rows[i].byte);
      }
    } else {
      vt::TiffPicture t = vt::read_tiff(path);
      ASSERT_EQ(t.width, 8 * n);
      for (int i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].why);
        for (int c = 0; c < 3; c++)
          EXPECT_EQ(t.at(8 * i + 3, 4, c), k.bits == 16 ? rows[i].word : rows[i].byte);
        EXPECT_EQ(t.at(8 * i + 3, 4, 3), k.bits == 16 ? 65535u : 255u) << "covered";
      }
    }
  }
}

// Red, green and blue land in their own samples.
TEST(FileSinks, ChannelsKeepTheirOrder) {
  vt::TempDir dir;
  const std::string path = dir.file("out.tif");
  TIFFOutputImage out(path.c_str(), 8);
  ASSERT_EQ(out.init(1, 1), 0);
  out.set_pixel(0, 255 * 10, 255 * 20, 255 * 30);
  ASSERT_EQ(out.done(), 0);
  vt::TiffPicture t = vt::read_tiff(path);
  EXPECT_EQ(t.at(0, 0, 0), 10u);
  EXPECT_EQ(t.at(0, 0, 1), 20u);
  EXPECT_EQ(t.at(0, 0, 2), 30u);
}

// The tags, for 8, 16 and any other requested depth (12 gives 8 bits). The fourth sample is
// declared unassociated alpha, the deflate codec carries its standard number 8, and libtiff
// reads the file without a single warning.
TEST(TIFFOutputImage, Tags) {
  for (int requested : {8, 16, 12}) {
    SCOPED_TRACE(requested);
    vt::TempDir dir;
    const std::string path = dir.file("out.tif");
    TIFFOutputImage out(path.c_str(), requested);
    ASSERT_EQ(out.init(5, 3), 0);
    ASSERT_EQ(out.done(), 0);
    vt::TiffPicture t = vt::read_tiff(path);
    EXPECT_EQ(t.width, 5);
    EXPECT_EQ(t.height, 3);
    EXPECT_EQ(t.bits, requested == 16 ? 16 : 8);
    EXPECT_EQ(t.samples, 4);
    EXPECT_EQ(t.compression, 8) << "Adobe deflate, the standard number";
    EXPECT_EQ(t.photometric, 2) << "RGB";
    EXPECT_EQ(t.planar, 1) << "contiguous";
    EXPECT_EQ(t.rows_per_strip, 1);
    EXPECT_EQ(t.extra_samples, std::vector<int>{2}) << "unassociated alpha";
    EXPECT_EQ(t.messages, "");
  }
}

// The sink compresses its strips itself, on several threads: the file must hold exactly the
// bytes libtiff's own deflate codec writes for the same rows (TIFFWriteEncodedStrip), whatever
// the number of threads. The picture has set and unset pixels and a mix of smooth and noisy
// rows; its 90 rows fill several jobs of rows and a partial last one, and wrap around the jobs
// under way at two threads.
TEST(TIFFOutputImage, StripsAreThoseOfLibtiffForEveryThreadCount) {
  const int w = 2000, h = 90;
  auto colour = [](int x, int y, int c) {
    unsigned v = static_cast<unsigned>(x * 7 + y * 13 + c * 101);
    if (y % 3 == 0)
      v = (v * 2654435761u) >> 7; // noise
    return static_cast<int>(v % 256) * 255;
  };
  auto is_set = [](int x, int y) { return (x + 2 * y) % 11 != 0 && y != 5; };
  const char *saved = getenv("VARDEL_THREADS");
  const std::string saved_value = saved ? saved : "";
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    vt::TempDir dir;
    // The reference, through libtiff's codec: the same tags in the same order, one strip per row.
    const std::string ref = dir.file("ref.tif");
    {
      TIFF *t = TIFFOpen(ref.c_str(), "w");
      ASSERT_NE(t, nullptr);
      const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1));
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(4));
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra);
      std::vector<uint16_t> row16(static_cast<size_t>(w) * 4);
      std::vector<unsigned char> row8(static_cast<size_t>(w) * 4);
      for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
          for (int c = 0; c < 4; c++) {
            const int v = !is_set(x, y) ? 0 : (c == 3 ? 65025 : colour(x, y, c));
            row16[4 * x + c] = static_cast<uint16_t>(v * 257 / 255);
            row8[4 * x + c] = static_cast<unsigned char>(v / 255);
          }
        void *data = bits == 16 ? static_cast<void *>(row16.data()) : row8.data();
        ASSERT_GE(TIFFWriteEncodedStrip(t, static_cast<uint32_t>(y), data,
                                        static_cast<tmsize_t>(w) * 4 * bits / 8),
                  0);
      }
      TIFFClose(t);
    }
    const std::string want = vt::read_file(ref);
    for (const char *threads : {"1", "2", ""}) {
      SCOPED_TRACE(*threads ? threads : "all");
      if (*threads)
        setenv("VARDEL_THREADS", threads, 1);
      else
        unsetenv("VARDEL_THREADS");
      const std::string path = dir.file("out.tif");
      TIFFOutputImage out(path.c_str(), bits);
      ASSERT_EQ(out.init(w, h), 0);
      for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
          if (is_set(x, y))
            out.set_pixel(x, colour(x, y, 0), colour(x, y, 1), colour(x, y, 2));
        ASSERT_EQ(out.next_line(), 0);
      }
      ASSERT_EQ(out.done(), 0);
      EXPECT_TRUE(vt::read_file(path) == want) << "the file differs from libtiff's";
    }
  }
  if (saved)
    setenv("VARDEL_THREADS", saved_value.c_str(), 1);
  else
    unsetenv("VARDEL_THREADS");
}

// What other readers make of the files: libtiff's tiffinfo, ImageMagick and Python's PIL open
// them without a warning, see four samples with the fourth as alpha, and read white as full
// 8-bit white from the 16-bit file too (65535, not 65025, which PIL would show as 254).
TEST(TIFFOutputImage, OtherReadersOpenTheFilesWithoutWarnings) {
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    vt::TempDir dir;
    const std::string path = dir.file("out.tif");
    TIFFOutputImage out(path.c_str(), bits);
    ASSERT_EQ(out.init(2, 1), 0);
    out.set_pixel(0, white, 255 * 128, 0); // pixel 1 stays unset: no coverage
    ASSERT_EQ(out.done(), 0);

    vt::RunResult info = vt::run(TIFFINFO, {path});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Compression Scheme: AdobeDeflate"), std::string::npos) << info.out;

    vt::RunResult magick =
        vt::run(IDENTIFY, {"-format", "%[channels] %z %[pixel:p{0,0}] %[pixel:p{1,0}]", path});
    EXPECT_EQ(magick.status, 0);
    EXPECT_EQ(magick.err, "");
    EXPECT_EQ(magick.out, "srgba " + std::to_string(bits) + " srgba(255,128,0,1) srgba(0,0,0,0)");

    vt::RunResult pil = vt::run(
        PYTHON3, {"-W", "error", "-c",
                  "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                  "print(im.mode, im.getpixel((0, 0)), im.getpixel((1, 0)))",
                  path});
    EXPECT_EQ(pil.status, 0) << pil.err;
    EXPECT_EQ(pil.err, "");
    EXPECT_EQ(pil.out, "RGBA (255, 128, 0, 255) (0, 0, 0, 0)\n");
  }
}

// ---- the target file --------------------------------------------------------------------

// Until done() the target keeps its old contents and the picture grows in a temporary file
// beside it; done() renames it onto the target, which keeps its permission bits.
TEST(FileSinks, TargetIsReplacedOnlyWhenComplete) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("pano");
    vt::write_file(path, "previous panorama");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::unique_ptr<OutputImage> out(k.make(path));
    ASSERT_EQ(out->init(16, 16), 0);
    for (int y = 0; y < 8; y++)
      out->next_line();
    auto during = vt::snapshot(dir.path());
    // The temporary file is not listed where it has no name yet (O_TMPFILE).
    EXPECT_LE(during.size(), 2u) << "the target and at most one temporary file";
    EXPECT_EQ(vt::read_file(path), "previous panorama");
    ASSERT_EQ(out->done(), 0);
    auto after = vt::snapshot(dir.path());
    ASSERT_EQ(after.size(), 1u) << "the temporary file became the target";
    EXPECT_EQ(vt::mode_of(path), 0640u);
    EXPECT_EQ(decode(k, path).height, 16);
  }
}

// A new file gets 0666 less the umask, as any file the program creates.
TEST(FileSinks, NewFileGetsTheUsualPermissions) {
  vt::TempDir dir;
  const std::string path = dir.file("new.jpg");
  mode_t old = umask(022);
  JPEGOutputImage out(path.c_str(), 90);
  ASSERT_EQ(out.init(8, 8), 0);
  ASSERT_EQ(out.done(), 0);
  umask(old);
  EXPECT_EQ(vt::mode_of(path), 0644u);
}

// A sink destroyed before done() gives its picture up: the target is untouched and no
// temporary file stays behind.
TEST(FileSinks, AbandonedOutputLeavesNothing) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("pano");
    vt::write_file(path, "previous panorama");
    auto before = vt::snapshot(dir.path());
    std::unique_ptr<OutputImage> out(k.make(path));
    ASSERT_EQ(out->init(16, 16), 0);
    out->next_line();
    out.reset();
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// Targets that cannot be written: a missing directory, a directory itself. init reports
// "can't open <path>" and fails, everything after it is refused, and nothing is created.
TEST(FileSinks, TargetThatCannotBeOpened) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const std::string &path : {dir.file("missing/out"), dir.file("sub")}) {
      SCOPED_TRACE(path);
      auto before = vt::snapshot(dir.path());
      std::unique_ptr<OutputImage> out(k.make(path));
      vt::StderrCapture err;
      EXPECT_EQ(out->init(8, 8), 1);
      EXPECT_EQ(err.text(), "can't open " + path + "\n");
      EXPECT_EQ(out->set_pixel(0, white, white, white), 1);
      EXPECT_EQ(out->next_line(), 1);
      EXPECT_EQ(out->done(), 1);
      out.reset();
      EXPECT_EQ(vt::snapshot(dir.path()), before);
    }
  }
}

// A file its owner made read-only is not replaced behind their back: "can't open", as opening
// it for writing would fail. Run as an unprivileged user, for whom permission bits apply.
TEST(FileSinks, ReadOnlyTargetIsKept) {
  vt::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.file("pano.jpg");
  vt::write_file(path, "protected panorama");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  auto before = vt::snapshot(dir.path());
  vt::ChildResult r = vt::in_child(
      [&] {
        JPEGOutputImage out(path.c_str(), 90);
        return out.init(8, 8) == 1 && out.done() == 1 ? 0 : 1;
      },
      true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "can't open " + path + "\n");
  EXPECT_EQ(vt::snapshot(dir.path()), before);
}

// A device is written directly: /dev/null stays the device, it is not replaced by a file. A
// JPEG stream goes there whole; libtiff needs a file it can seek in to write its directory, so
// the TIFF sink fails there (as libtiff's own opening of the device would).
TEST(FileSinks, DeviceTargetIsWrittenDirectly) {
  struct stat before;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<OutputImage> out(k.make("/dev/null"));
    ASSERT_EQ(out->init(8, 8), 0);
    vt::StderrCapture err;
    EXPECT_EQ(out->done(), k.jpeg ? 0 : 1);
    err.text();
    struct stat after;
    ASSERT_EQ(stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

// A disk that fills during the write (a file size limit of 4 KiB, far below the noise
// picture's size): the library's message and "can't write <path>" on standard error, done()
// returns 1 instead of the program ending, the target keeps its old contents and no temporary
// file stays behind.
TEST(FileSinks, FullDiskFailsAndKeepsTheTarget) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    vt::TempDir dir;
    const std::string path = dir.file("pano");
    vt::write_file(path, "previous panorama");
    auto before = vt::snapshot(dir.path());
    std::mt19937 rng = vt::test_rng();
    std::vector<int> noise(256 * 256);
    for (int &v : noise)
      v = static_cast<int>(rng() % 256) * 255;
    vt::ChildResult r = vt::in_child(
        [&] {
          std::unique_ptr<OutputImage> out(k.make(path));
          if (out->init(256, 256) != 0)
            return 2;
          for (int y = 0; y < 256; y++) {
            for (int x = 0; x < 256; x++)
              out->set_pixel(x, noise[256 * y + x], noise[(256 * y + x + 7) % noise.size()],
                             noise[(256 * y + x + 13) % noise.size()]);
            out->next_line();
          }
          return out->done() == 1 ? 42 : 3;
        },
        false, 4096);
    EXPECT_EQ(r.status, 42) << r.err;
    EXPECT_NE(r.err.find("can't write " + path + "\n"), std::string::npos) << r.err;
    if (k.jpeg) {
      EXPECT_NE(r.err.find("Output file write error"), std::string::npos) << r.err;
    }
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// An error libjpeg raises while setting up (a width beyond its 65500 pixels) is reported and
// fails init; the program goes on (this test would not finish otherwise) and nothing is left.
TEST(JPEGOutputImage, LibjpegErrorFailsInsteadOfEndingTheProgram) {
  vt::TempDir dir;
  const std::string path = dir.file("wide.jpg");
  JPEGOutputImage out(path.c_str(), 90);
  vt::StderrCapture err;
  EXPECT_EQ(out.init(70000, 2), 1);
  std::string text = err.text();
  EXPECT_NE(text.find("Maximum supported image dimension is 65500 pixels"), std::string::npos)
      << text;
  EXPECT_NE(text.find("can't write " + path), std::string::npos) << text;
  EXPECT_EQ(out.set_pixel(0, white, white, white), 1);
  EXPECT_EQ(out.done(), 1);
  EXPECT_TRUE(vt::snapshot(dir.path()).empty());
}

} // namespace
