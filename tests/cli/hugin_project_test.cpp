// vardel -P on the real binary: the project of the demo pair rendered by Hugin's nona (when it
// is installed) against the program's own stitch of the same size and range, and the refusals.

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string demo = VARDEL_SOURCE_DIR "/data/demo/";

TEST(HuginProject, NonaRendersTheProgramsStitch) {
  if (std::string(NONA).empty())
    GTEST_SKIP() << "Hugin's nona is not installed";
  vt::TempDir dir;
  const std::string pto = dir.file("pair.pto"), ours = dir.file("ours.tif");
  const std::vector<std::string> common = {
      "-r", "15,109", "-w", "1200", "-h", "351", demo + "demo-left.jpg", demo + "demo-right.jpg"};
  std::vector<std::string> args = {"-P", pto};
  args.insert(args.end(), common.begin(), common.end());
  vt::RunResult r = vt::run_vardel(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Bicubic, as nona's default interpolator is a cubic one.
  args = {"-b", "-t", ours};
  args.insert(args.end(), common.begin(), common.end());
  r = vt::run_vardel(args);
  ASSERT_EQ(r.status, 0) << r.err;
  r = vt::run(NONA, {"-o", dir.file("nona_"), pto});
  ASSERT_EQ(r.status, 0) << r.err;
  // One layer per picture with its alpha; the first picture wins where they overlap, as in
  // the program's stitch. PSNR over the pixels both cover, 8-bit peak 255.
  const vt::TiffPicture a = vt::read_tiff(ours);
  const vt::TiffPicture n0 = vt::read_tiff(dir.file("nona_0000.tif"));
  const vt::TiffPicture n1 = vt::read_tiff(dir.file("nona_0001.tif"));
  ASSERT_EQ(n0.width, a.width);
  ASSERT_EQ(n0.height, a.height);
  ASSERT_EQ(n1.width, a.width);
  ASSERT_EQ(n1.height, a.height);
  double sum = 0;
  long count = 0, ours_only = 0, nona_only = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      const vt::TiffPicture *n = n0.at(x, y, 3) > 0 ? &n0 : (n1.at(x, y, 3) > 0 ? &n1 : nullptr);
      const bool covered = a.at(x, y, 3) > 0;
      if (covered && !n)
        ours_only++;
      if (!covered && n)
        nona_only++;
      if (!covered || !n)
        continue;
      for (int c = 0; c < 3; c++) {
        const double d = double(a.at(x, y, c)) - double(n->at(x, y, c));
        sum += d * d;
      }
      count += 3;
    }
  ASSERT_GT(count, 0);
  const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / count));
  RecordProperty("psnr_db", std::to_string(psnr));
  printf("PSNR %.2f dB over %ld pixels; covered only by ours %ld, only by nona %ld\n", psnr,
         count / 3, ours_only, nona_only);
  EXPECT_GE(psnr, 35.0);
  // The covered areas agree but for the edge pixels.
  EXPECT_LT(ours_only + nona_only, count / 3 / 100);
}

TEST(HuginProject, Refusals) {
  vt::TempDir dir;
  const std::string pto = dir.file("p.pto");
  // An uncalibrated picture only: nothing to write, status 1, no file.
  vt::RunResult r = vt::run_vardel({"-P", pto, demo + "demo.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("project: " + demo + "demo.jpg is not calibrated, left out.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("project: No calibrated picture to write.\n"), std::string::npos);
  EXPECT_EQ(vt::snapshot(dir.path()).size(), 0u);
  // The range and size checks of the stitch.
  r = vt::run_vardel({"-P", pto, "-r", "10,10", demo + "demo-left.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stitch: The range 10,10 is empty.\n");
  // The project must not replace one of its pictures.
  const std::string pic = dir.file("pic.jpg");
  vt::copy_file(demo + "demo-left.jpg", pic);
  r = vt::run_vardel({"-P", pic, pic});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stitch: The output " + pic + " is one of the pictures.\n");
}

} // namespace
