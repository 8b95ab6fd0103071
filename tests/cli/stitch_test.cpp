// vardel -s on the real binary: JPEG and TIFF outputs and the options that choose them, the
// sampling option, and bad input: unreadable pictures, outputs that cannot be written, a disk
// that fills, degenerate sizes and ranges, with their messages and exit statuses.

#include "Angles.h"
#include "PictureSupport.h"
#include "SyntheticScene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The panorama of these tests: 100° to 140° over 200 columns (5 per degree, R = 286.5 pixels
// per radian) and 60 rows, horizon in row 30.
const int W = 200, H = 60;
const double R = W / angles::deg2rad(40);

class StitchCli : public ::testing::Test {
protected:
  void SetUp() override {
    // A white cylindrical picture at the panorama's scale, centred on 120° (column 100): it
    // covers columns 80 … 119 and rows 15 … 44.
    white = calibrated("white.jpg", 40, 30, 120, [](int, int) { return 0xffffffu; });
  }

  // A cylindrical picture of w × h pixels at the panorama's scale looking at `direction`.
  std::string calibrated(const std::string &name, int w, int h, double direction,
                         const std::function<unsigned(int, int)> &colour) {
    vt::Camera cam;
    cam.projection = 1;
    cam.width = w;
    cam.height = h;
    cam.direction = direction;
    cam.scale = R;
    const std::string path = dir.file(name);
    vt::write_jpeg(path, w, h, colour);
    vt::set_comment(path, cam.record());
    // With an EXIF entry, loading the picture reports nothing.
    vt::set_exif(path, {{"Exif.Image.Software", "vardel test"}});
    return path;
  }

  vt::RunResult vardel(const std::vector<std::string> &args) {
    return vt::run_vardel(args, {{"HOME", dir.path()}});
  }
  std::vector<std::string> size_args() {
    return {"-w", std::to_string(W), "-h", std::to_string(H), "-r", "100,140"};
  }
  std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  vt::TempDir dir;
  std::string white;
};

// The output options. -j makes a JPEG (quality 90), -t a TIFF of 8 bits or, with -4, 16 bits;
// -j and -t share one path, the later one sets it, and -j anywhere means JPEG.
TEST_F(StitchCli, OutputKinds) {
  struct Row {
    std::vector<std::string> args;
    std::string file;
    int kind; // 0 JPEG, else TIFF bits
  } rows[] = {
      {{"-j", "out.jpg"}, "out.jpg", 0},
      {{"-t", "out.tif"}, "out.tif", 8},
      {{"-4", "-t", "out.tif"}, "out.tif", 16},
      {{"-j", "a.jpg", "-t", "b.tif"}, "b.tif", 0},
      {{"-t", "b.tif", "-j", "a.jpg"}, "a.jpg", 0},
      {{"-4", "-j", "out.jpg"}, "out.jpg", 0},
  };
  for (Row row : rows) {
    SCOPED_TRACE(row.args[1]);
    for (std::string &a : row.args)
      if (a.find('.') != std::string::npos)
        a = dir.file(a);
    const std::string out = dir.file(row.file);
    vt::RunResult r = vardel(with(with({"-s"}, size_args()), with(row.args, {white})));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    if (row.kind == 0) {
      vt::Pixels px = vt::decode_jpeg(out);
      ASSERT_EQ(px.width, W);
      ASSERT_EQ(px.height, H);
      EXPECT_GE(px.data[(30 * W + 100) * 3], 250) << "covered: white";
      EXPECT_LE(px.data[(30 * W + 20) * 3], 5) << "not covered: black";
    } else {
      vt::TiffPicture t = vt::read_tiff(out);
      ASSERT_EQ(t.width, W);
      ASSERT_EQ(t.height, H);
      EXPECT_EQ(t.bits, row.kind);
      const unsigned full = row.kind == 16 ? 65535 : 255;
      EXPECT_EQ(t.at(100, 30, 3), full);
      EXPECT_GE(t.at(100, 30, 0), full - 2 * full / 255);
      EXPECT_EQ(t.at(20, 30, 3), 0u);
    }
    ::remove(out.c_str());
  }
}

// -r alone selects stitch mode; with only "from" the range ends at 380°, and the size is the
// default 2000 × 500: 120° lies in column (120 − 100) · 2000 / 280 = 142.9, the horizon in
// row 250.
TEST_F(StitchCli, RangeAloneSelectsStitchMode) {
  const std::string out = dir.file("pano.tif");
  vt::RunResult r = vardel({"-r", "100", "-t", out, white});
  EXPECT_EQ(r.status, 0) << r.err;
  vt::TiffPicture t = vt::read_tiff(out);
  ASSERT_EQ(t.width, 2000);
  ASSERT_EQ(t.height, 500);
  EXPECT_EQ(t.at(143, 250, 3), 255u);
  EXPECT_EQ(t.at(500, 250, 3), 0u);
}

// -b samples bicubically: each picture loses its first column and row and its last two to the
// 4 × 4 neighbourhood. Counted on the coverage sample across the horizon row and down the
// centre column. The picture is shifted by a quarter pixel (bearing and nick), so that no
// sample falls exactly on the border of the usable area, where the last bit would decide.
TEST_F(StitchCli, BicubicOption) {
  const double quarter = angles::rad2deg(0.25 / R); // degrees
  vt::Camera cam;
  cam.projection = 1;
  cam.width = 40;
  cam.height = 30;
  cam.direction = 120 + quarter;
  cam.nick = quarter;
  cam.scale = R;
  const std::string shifted = dir.file("shifted.jpg");
  vt::write_jpeg(shifted, 40, 30, [](int, int) { return 0xffffffu; });
  vt::set_comment(shifted, cam.record());
  for (bool bicubic : {false, true}) {
    SCOPED_TRACE(bicubic);
    const std::string out = dir.file("pano.tif");
    std::vector<std::string> args = with({"-s", "-t", out}, size_args());
    if (bicubic)
      args.push_back("-b");
    args.push_back(shifted);
    vt::RunResult r = vardel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    vt::TiffPicture t = vt::read_tiff(out);
    int across = 0, down = 0;
    for (int x = 0; x < W; x++)
      across += t.at(x, 30, 3) != 0;
    for (int y = 0; y < H; y++)
      down += t.at(100, y, 3) != 0;
    EXPECT_EQ(across, bicubic ? 37 : 40);
    EXPECT_EQ(down, bicubic ? 27 : 30);
  }
}

// Rows are computed by several threads and handed to the sink in order: the files are the same
// bytes whatever the number of threads, for both samplings, also with fewer rows than a block.
TEST_F(StitchCli, ThreadsGiveIdenticalFiles) {
  const std::string textured = calibrated("textured.jpg", 120, 50, 110, [](int x, int y) {
    return static_cast<unsigned>((x * 37 + y * 101) % 256) * 0x010101u;
  });
  for (const char *height : {"60", "7"}) {
    for (bool bicubic : {false, true}) {
      SCOPED_TRACE(std::string(height) + (bicubic ? " bicubic" : " nearest"));
      std::string first;
      for (const char *threads : {"1", "3", "16"}) {
        const std::string out = dir.file(std::string("pano-") + threads + ".tif");
        std::vector<std::string> args = {"-s", "-t",   out,  "-w",     "200",
                                         "-h", height, "-r", "100,140"};
        if (bicubic)
          args.push_back("-b");
        args.push_back(textured);
        args.push_back(white);
        vt::RunResult r = vt::run_vardel(args, {{"HOME", dir.path()}, {"VARDEL_THREADS", threads}});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string bytes = vt::read_file(out);
        if (first.empty())
          first = bytes;
        else
          EXPECT_TRUE(bytes == first) << threads << " threads";
      }
    }
  }
}

// Pictures that cannot be used are named and cover nothing; the others are still stitched and
// the status stays 0. A picture without a record stitches with the defaults (bearing 0, 35 mm),
// which lie outside this panorama.
TEST_F(StitchCli, UnusablePictures) {
  const std::string broken = dir.file("broken.jpg");
  vt::write_file(broken, "not a picture at all");
  const std::string missing = dir.file("missing.jpg");
  const std::string plain = dir.file("plain.jpg");
  vt::write_jpeg(plain, 40, 30, [](int, int) { return 0xff0000u; });
  const std::string out = dir.file("pano.tif");
  vt::RunResult r =
      vardel(with(with({"-s", "-t", out}, size_args()), {broken, missing, plain, white}));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Could not load image " + broken + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Could not load image " + missing + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Could not load image " + plain), std::string::npos) << r.err;
  vt::TiffPicture t = vt::read_tiff(out);
  EXPECT_EQ(t.at(100, 30, 3), 255u);
  EXPECT_EQ(t.at(100, 30, 0), 255u) << "the white picture, not the red one";

  // The plain picture on its own, over a range around north: it covers bearing 0.
  r = vardel({"-s", "-t", out, "-w", "120", "-h", "40", "-r", "-60,60", plain});
  EXPECT_EQ(r.status, 0);
  t = vt::read_tiff(out);
  EXPECT_EQ(t.at(60, 20, 3), 255u);
  EXPECT_GE(t.at(60, 20, 0), 250u);
}

// Outputs that cannot be made: the sink's message, status 1, nothing written.
TEST_F(StitchCli, OutputThatCannotBeOpened) {
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  for (const std::string opt : {"-j", "-t"})
    for (const std::string &out : {dir.file("missing/pano"), dir.file("sub")}) {
      SCOPED_TRACE(opt + " " + out);
      auto before = vt::snapshot(dir.path());
      vt::RunResult r = vardel(with(with({"-s", opt, out}, size_args()), {white}));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "can't open " + out + "\n");
      EXPECT_EQ(vt::snapshot(dir.path()), before);
    }
}

// Sizes that are not whole numbers from 1 to 2147483647 (the largest int: the sizes are ints
// throughout) and empty or undefined ranges: a message, status 1, nothing written.
TEST_F(StitchCli, DegenerateSizesAndRanges) {
  const std::string needed = " (a whole number from 1 to 2147483647).\n";
  struct Row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"-w", "0"}, "stitch: Invalid width 0" + needed},
      {{"-h", "-3"}, "stitch: Invalid height -3" + needed},
      {{"-w", "many"}, "stitch: Invalid width many" + needed},
      // atoi made 1215752191 of this, the value modulo 2^32
      {{"-w", "99999999999"}, "stitch: Invalid width 99999999999" + needed},
      // and 1 of this one
      {{"-h", "4294967297"}, "stitch: Invalid height 4294967297" + needed},
      {{"-w", "2147483648"}, "stitch: Invalid width 2147483648" + needed},
      {{"-w", "120px"}, "stitch: Invalid width 120px" + needed},
      {{"-w", "1e3"}, "stitch: Invalid width 1e3" + needed},
      {{"-h", "+60"}, "stitch: Invalid height +60" + needed},
      {{"-h", " 60"}, "stitch: Invalid height  60" + needed},
      {{"-h", ""}, "stitch: Invalid height " + needed},
      // the later -w counts, as for every option; the width is reported before the height
      {{"-w", "10", "-w", "x"}, "stitch: Invalid width x" + needed},
      {{"-h", "y", "-w", "x"}, "stitch: Invalid width x" + needed},
      {{"-r", "10,10"}, "stitch: The range 10,10 is empty.\n"},
      {{"-r", "380"}, "stitch: The range 380,380 is empty.\n"},
      {{"-r", "nan,20"}, "stitch: The range nan,20 is not finite.\n"},
      {{"-r", "0,inf"}, "stitch: The range 0,inf is not finite.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args.back());
    const std::string out = dir.file("pano.jpg");
    auto before = vt::snapshot(dir.path());
    vt::RunResult r = vardel(with(with({"-s", "-j", out}, row.args), {white}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// Sizes in range are whole numbers of any length; the later option counts.
TEST_F(StitchCli, SizesAreWholeNumbers) {
  const std::string out = dir.file("pano.tif");
  vt::RunResult r =
      vardel({"-s", "-t", out, "-w", "x", "-w", "0200", "-h", "060", "-r", "100,140", white});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  vt::TiffPicture t = vt::read_tiff(out);
  EXPECT_EQ(t.width, W);
  EXPECT_EQ(t.height, H);
  // The other modes do not use the sizes and ignore them, as before.
  r = vardel({"-p", "-w", "many", "-h", "0", white});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("," + white + ",,", 0), 0u) << r.out;
}

// A panorama larger than memory can hold (its rows being computed are 96 × w samples of 8
// bytes: 1.5 TB for 2000000000 columns, beyond any machine's physical memory) ends before the
// output is created: a message, status 1, the earlier panorama at the path unchanged and no
// temporary file beside it. The address sanitizer is told to let a failed allocation return
// null, as the C library does, in case its own limit is reached first: by default it ends the
// program instead.
TEST_F(StitchCli, PanoramaTooLargeForMemory) {
  const char *asan = getenv("ASAN_OPTIONS");
  const std::string asan_options =
      (asan && *asan ? std::string(asan) + ":" : std::string()) + "allocator_may_return_null=1";
  struct Row {
    std::vector<std::string> args;
    std::string size;
  } rows[] = {
      {{"-t", "out.tif", "-w", "2000000000"}, "2000000000 x 500"},
      {{"-4", "-t", "out.tif", "-w", "2000000000", "-h", "2000000000"}, "2000000000 x 2000000000"},
      {{"-j", "out.tif", "-w", "2147483647", "-h", "7"}, "2147483647 x 7"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.size);
    vt::write_file(dir.file("out.tif"), "the earlier panorama");
    auto before = vt::snapshot(dir.path());
    vt::RunResult r =
        vt::run_vardel(with(with({"-s"}, row.args), {white}),
                       {{"HOME", dir.path()}, {"ASAN_OPTIONS", asan_options}}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stitch: Not enough memory for a panorama of " + row.size + " pixels.\n");
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// The allocation itself failing, with the address space limited to 2 GB: a ring of 7.7 GB for
// 10000000 columns, within the physical memory of most machines, is refused by the allocator.
// Not in the sanitizer build, whose shadow memory needs far more address space than that.
TEST_F(StitchCli, AllocationThatFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
#endif
  for (const char *opt : {"-j", "-t"}) {
    SCOPED_TRACE(opt);
    vt::write_file(dir.file("out"), "the earlier panorama");
    auto before = vt::snapshot(dir.path());
    vt::RunResult r = vt::run("/bin/sh",
                              {"-c", "ulimit -v 2000000 && exec \"$0\" \"$@\"", VARDEL_BINARY, "-s",
                               opt, "out", "-w", "10000000", "-h", "40", white},
                              {{"HOME", dir.path()}}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stitch: Not enough memory for a panorama of 10000000 x 40 pixels.\n");
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// A panorama never replaces one of its own pictures, whatever the path names it by: a message,
// status 1, and the picture is unchanged.
TEST_F(StitchCli, OutputThatIsOneOfThePictures) {
  ASSERT_EQ(symlink(white.c_str(), dir.file("link.jpg").c_str()), 0);
  for (const std::string &out : {white, dir.path() + "/./white.jpg", dir.file("link.jpg")}) {
    SCOPED_TRACE(out);
    auto before = vt::snapshot(dir.path());
    vt::RunResult r = vardel(with(with({"-s", "-j", out}, size_args()), {white}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stitch: The output " + out + " is one of the pictures.\n");
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// A disk that fills while the panorama is written (a file size limit of 4 KiB, far below the
// size of this noisy panorama): the library's message and "can't write", status 1, and the
// previous panorama at the path is still there, with no temporary file beside it.
TEST_F(StitchCli, FullDiskKeepsThePreviousPanorama) {
  std::string noisy = calibrated("noisy.jpg", W, H, 120, [](int x, int y) {
    unsigned v = static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u;
    return (v ^ (v >> 11)) & 0xffffffu;
  });
  for (const std::string opt : {"-j", "-t"}) {
    SCOPED_TRACE(opt);
    const std::string out = dir.file("pano.out");
    vt::write_file(out, "the previous panorama");
    auto before = vt::snapshot(dir.path());
    std::vector<std::string> args = with(with({"-s", opt, out}, size_args()), {noisy});
    vt::ChildResult c = vt::in_child(
        [&] {
          vt::RunResult r = vardel(args);
          fputs(r.err.c_str(), stderr);
          return r.status;
        },
        false, 4096);
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find("can't write " + out + "\n"), std::string::npos) << c.err;
    if (opt == "-j") {
      EXPECT_NE(c.err.find("Output file write error"), std::string::npos) << c.err;
    }
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// The preview needs a display: without one the toolkit says so and the program ends with a
// failure status, without crashing and without writing anything.
TEST_F(StitchCli, PreviewWithoutADisplay) {
  auto before = vt::snapshot(dir.path());
  vt::RunResult r = vt::run_vardel(with(with({"-s"}, size_args()), {white}),
                                   {{"HOME", dir.path()}, {"DISPLAY", ""}});
  EXPECT_GT(r.status, 0);
  EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
  EXPECT_EQ(vt::snapshot(dir.path()), before);
}

} // namespace
