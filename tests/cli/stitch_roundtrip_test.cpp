// The stitch mode end to end against a known scene: pictures of a synthetic landscape, taken by
// rectilinear and cylindrical cameras with known parameters (pitched and rolled), are stitched
// by the real binary; the panorama must show the landscape where the pictures cover it.

#include "PictureSupport.h"
#include "SyntheticScene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The panorama: 100° to 160° over 960 columns (16 pixels per degree, 916.7 per radian) and 320
// rows, about ±9.9° of elevation.
const int pano_w = 960, pano_h = 320;
const double from = 100, to = 160;

// Four cameras at about the panorama's resolution (920 pixels per unit of tangent), 24.5° wide,
// overlapping, pitched and rolled in both senses; the last is cylindrical.
std::vector<vt::Camera> cameras() {
  std::vector<vt::Camera> c(4);
  const double dir[4] = {110, 127, 143, 155}, nick[4] = {1.5, -1, 0.5, 0};
  const double tilt[4] = {2, -3, 0, 1.5};
  for (int i = 0; i < 4; i++) {
    c[i].projection = i == 3 ? 1 : 0;
    c[i].width = 400;
    c[i].height = 300;
    c[i].direction = dir[i];
    c[i].nick = nick[i];
    c[i].tilt = tilt[i];
    c[i].scale = i == 3 ? 900 : 920;
  }
  return c;
}

// PSNR (dB, peak 255) of the panorama against the scene over the pixels it covers; with
// `shift` the scene is taken one column to the right, as a stitch one pixel off would show it.
// `covered` gets the number of covered pixels.
double psnr(const vt::TiffPicture &t, int shift, long *covered) {
  double sum = 0;
  long n = 0;
  for (int y = 0; y < t.height; y++)
    for (int x = 0; x < t.width - 1; x++) {
      if (t.at(x, y, 3) == 0)
        continue;
      double a, e, ref[3];
      vt::panorama_direction(pano_w, pano_h, from, to, x + shift, y, &a, &e);
      vt::scene_colour(a, e, ref);
      for (int c = 0; c < 3; c++) {
        const double d = static_cast<double>(t.at(x, y, c)) - ref[c];
        sum += d * d;
      }
      n++;
    }
  if (covered)
    *covered = n;
  return 10 * log10(255.0 * 255.0 / (sum / (3.0 * n)));
}

class StitchRoundTrip : public ::testing::Test {
protected:
  void SetUp() override {
    int i = 0;
    for (const vt::Camera &cam : cameras()) {
      std::vector<unsigned char> rgb = vt::render(cam);
      const std::string path = dir.file("pic" + std::to_string(i++) + ".jpg");
      vt::write_jpeg(path, cam.width, cam.height, [&](int x, int y) {
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * cam.width + x) * 3];
        return (static_cast<unsigned>(p[0]) << 16) | (static_cast<unsigned>(p[1]) << 8) | p[2];
      });
      vt::set_comment(path, cam.record());
      vt::set_exif(path, {{"Exif.Image.Software", "vardel test"}});
      pictures.push_back(path);
    }
  }

  vt::TiffPicture stitch(bool bicubic) {
    const std::string out = dir.file(bicubic ? "bicubic.tif" : "nearest.tif");
    std::vector<std::string> args = {
        "-s", "-t",     out, "-w", std::to_string(pano_w), "-h", std::to_string(pano_h),
        "-r", "100,160"};
    if (bicubic)
      args.push_back("-b");
    args.insert(args.end(), pictures.begin(), pictures.end());
    vt::RunResult r = vt::run_vardel(args, {{"HOME", dir.path()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return vt::read_tiff(out);
  }

  vt::TempDir dir;
  std::vector<std::string> pictures;
};

// Measured on this scene: 37.4 dB with NEAREST and 39.9 dB with BICUBIC, the rest being the
// pictures' JPEG compression (quality 90) and the resampling itself; the same panorama compared
// one column off, as a stitch misregistered by one pixel would come out, reaches 30.6 dB. The
// threshold lies midway between in decibels: 34 dB, an RMS error of 5.1 levels, which a correct
// stitch clears by 3.4 dB and a one-pixel error (or any error in the direction grid or the
// camera models, which moves pixels by more) misses by as much. BICUBIC must also beat NEAREST,
// by at least 1 dB, on this smooth scene.
const double psnr_threshold_db = 34.0;
const double bicubic_gain_db = 1.0;

TEST_F(StitchRoundTrip, PanoramaShowsTheScene) {
  vt::TiffPicture nearest = stitch(false), bicubic = stitch(true);
  ASSERT_EQ(nearest.width, pano_w);
  ASSERT_EQ(nearest.height, pano_h);
  long covered_n = 0, covered_b = 0;
  const double p_nearest = psnr(nearest, 0, &covered_n);
  const double p_bicubic = psnr(bicubic, 0, &covered_b);
  const double p_shifted = psnr(bicubic, 1, nullptr);
  printf("PSNR over covered pixels: nearest %.2f dB (%ld px), bicubic %.2f dB (%ld px), "
         "one column off %.2f dB\n",
         p_nearest, covered_n, p_bicubic, covered_b, p_shifted);
  RecordProperty("psnr_nearest_db", std::to_string(p_nearest));
  RecordProperty("psnr_bicubic_db", std::to_string(p_bicubic));
  RecordProperty("psnr_one_column_off_db", std::to_string(p_shifted));
  // Most of the panorama is covered: the pictures span 97.7° … 167.7° and ±9.3° of elevation.
  EXPECT_GT(covered_n, pano_w * pano_h * 8 / 10);
  EXPECT_LT(covered_b, covered_n) << "bicubic leaves the pictures' borders uncovered";
  EXPECT_GE(p_nearest, psnr_threshold_db);
  EXPECT_GE(p_bicubic, psnr_threshold_db);
  EXPECT_GE(p_bicubic, p_nearest + bicubic_gain_db);
  EXPECT_LT(p_shifted, psnr_threshold_db) << "the threshold must tell a one-pixel error";
}

} // namespace
