// Lens distortion from the lens database: the conversion of its models into k0, k1, the lookup
// of cameras that are in the database and of one that is not, and the picture model that seeds
// its distortion from it.

#include "LensProfile.h"
#include "Picture.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A frame of a 3:2 picture 4000 px wide at f_px = 3000 px, normalised unit such that s = 1.8.
const LensFrame frame{1.8, 2000.0 / 3000.0, 1333.0 / 3000.0, 3000.0};

// Pixel distance from the centre of the direction at r by the database's model P.
double database_px(LensModel m, const double t[3], double r) {
  const double ru = frame.s * r;
  double P;
  switch (m) {
  case LensModel::poly3: P = 1 - t[0] + t[0] * ru * ru; break;
  case LensModel::poly5: P = 1 + t[0] * ru * ru + t[1] * ru * ru * ru * ru; break;
  default: P = ((t[0] * ru + t[1]) * ru + t[2]) * ru + 1 - t[0] - t[1] - t[2]; break;
  }
  return frame.f_px * r * P;
}

// poly3 and poly5 are D's own forms: the program's model with the converted k0, k1 (and the
// scale the calibration fits, f_px · P(0)) puts every direction where the database does, to
// rounding (1e-9 px over a frame of 4000 px).
TEST(LensProfile, Poly3AndPoly5ConvertExactly) {
  const struct {
    LensModel model;
    double terms[3];
    double paraxial; // P(0): the scale factor
  } rows[] = {
      {LensModel::poly3, {-0.015153, 0, 0}, 1 + 0.015153},
      {LensModel::poly3, {0.02, 0, 0}, 1 - 0.02},
      {LensModel::poly5, {-0.030571633, 0.004658548, 0}, 1},
      {LensModel::poly5, {0.01, -0.002, 0}, 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.terms[0]);
    LensDistortion d;
    ASSERT_EQ(convert_lens_distortion(row.model, row.terms, frame, &d), 0);
    EXPECT_TRUE(d.exact);
    const double scale = frame.f_px * row.paraxial;
    const double corner = std::hypot(frame.half_w, frame.half_h);
    for (double r = 0.0; r <= corner; r += corner / 50) {
      const double D = 1 + d.k0 * r * r + d.k1 * r * r * r * r;
      EXPECT_NEAR(scale * r * D, database_px(row.model, row.terms, r), 1e-9);
    }
  }
}

// ptlens is fitted: the stated errors are those of a finer check over the frame (within the
// difference of the grids), a ptlens without its odd terms (a = c = 0, a poly3) comes out
// exact, and the error of a real lens's terms is small against the frame.
TEST(LensProfile, PtlensIsFittedWithItsErrorStated) {
  const double poly3_like[3] = {0.0, -0.03, 0.0};
  LensDistortion d;
  ASSERT_EQ(convert_lens_distortion(LensModel::ptlens, poly3_like, frame, &d), 0);
  EXPECT_FALSE(d.exact);
  EXPECT_NEAR(d.k0, -0.03 * frame.s * frame.s / (1 + 0.03), 1e-12);
  EXPECT_NEAR(d.k1, 0.0, 1e-12);
  EXPECT_LT(d.max_error_px, 1e-9);

  // The Ricoh GR's terms at 18.3 mm (a, b, c from the database file).
  const double gr[3] = {0.01134, -0.03066, 0.01059};
  ASSERT_EQ(convert_lens_distortion(LensModel::ptlens, gr, frame, &d), 0);
  // The fitted model's scale factor is the least-squares one; recover it from the centre of
  // the frame the way the fit defines it: the best c1 for the k0, k1 found.
  double num = 0, den = 0, max_err = 0;
  const int n = 200;
  std::vector<std::pair<double, double>> samples;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      const double r = std::hypot((i + 0.5) / n * frame.half_w, (j + 0.5) / n * frame.half_h);
      const double model = r * (1 + d.k0 * r * r + d.k1 * r * r * r * r);
      samples.push_back({database_px(LensModel::ptlens, gr, r) / frame.f_px, model});
      num += samples.back().first * model;
      den += model * model;
    }
  const double c1 = num / den;
  for (const auto &s : samples)
    max_err = std::max(max_err, std::fabs(s.first - c1 * s.second) * frame.f_px);
  EXPECT_NEAR(d.max_error_px, max_err, 0.05 * max_err + 0.01);
  EXPECT_LE(d.rms_error_px, d.max_error_px);
  EXPECT_LT(d.max_error_px, 5.0); // a few pixels of 4000: the seed the calibration refines
  EXPECT_GT(d.max_error_px, 0.01);

  const double nan_terms[3] = {NAN, 0, 0};
  EXPECT_EQ(convert_lens_distortion(LensModel::ptlens, nan_terms, frame, &d), 1);
}

// A JPEG of `w` × `h` pixels with the EXIF entries given, in `dir`.
std::string camera_picture(const vt::TempDir &dir, const std::string &name, int w, int h,
                           const std::vector<std::pair<std::string, std::string>> &exif) {
  const std::string path = dir.file(name);
  vt::write_jpeg(path, w, h, [](int x, int) { return x < 100 ? 0x8090a0u : 0x405060u; });
  vt::set_exif(path, exif);
  return path;
}

// Cameras looked up in the database shipped with Debian (liblensfun-data-v1). Expected values
// by hand from its files: the Canon PowerShot G12 (compact-canon.xml) is calibrated at 6.1 mm
// as poly5 k1 = -0.030571633, k2 = 0.004658548 with crop factor 4.63 and aspect ratio 4:3, so
// N = 21.6333 mm / √((4/3)² + 1) / 4.63 = 2.80307 mm and s = 6.1 / N.
TEST(LensProfile, CamerasInTheDatabaseAndOneThatIsNot) {
  vt::TempDir dir;
  const double N = 43.266615305567875 / 2 / std::sqrt(16.0 / 9 + 1) / 4.63, s = 6.1 / N;
  LensDistortion d;
  const std::string g12 = camera_picture(dir, "g12.jpg", 400, 300,
                                         {{"Exif.Image.Make", "Canon"},
                                          {"Exif.Image.Model", "Canon PowerShot G12"},
                                          {"Exif.Photo.FocalLength", "61/10"}});
  ASSERT_EQ(
      lens_database_distortion(g12.c_str(), "Canon", "Canon PowerShot G12", 6.1, 400, 300, &d), 0);
  EXPECT_TRUE(d.exact);
  // The database stores the terms as floats: compare to their float precision.
  EXPECT_NEAR(d.k0, -0.030571633 * s * s, 1e-7);
  EXPECT_NEAR(d.k1, 0.004658548 * s * s * s * s, 1e-7);
  EXPECT_EQ(d.description, "Canon PowerShot G12, fixed lens at 6.1 mm (poly5, exact)");

  // A lens named in EXIF on a camera with many: the Canon EF 50mm f/1.8 II (ptlens).
  const std::string eos = camera_picture(dir, "eos.jpg", 300, 200,
                                         {{"Exif.Image.Make", "Canon"},
                                          {"Exif.Image.Model", "Canon EOS 40D"},
                                          {"Exif.Photo.FocalLength", "50/1"},
                                          {"Exif.Photo.LensModel", "EF50mm f/1.8 II"}});
  ASSERT_EQ(lens_database_distortion(eos.c_str(), "Canon", "Canon EOS 40D", 50, 300, 200, &d), 0);
  EXPECT_FALSE(d.exact);
  EXPECT_EQ(d.description.rfind("Canon EOS 40D, Canon EF 50mm f/1.8 II at 50.0 mm (ptlens, "
                                "fitted: error up to ",
                                0),
            0u)
      << d.description;

  // Not found: a camera the database does not know, the same camera without its lens's name
  // (hundreds of lenses fit its mount), a camera known without lenses, no focal length.
  const struct {
    const char *make, *model, *file;
    double focal;
  } misses[] = {
      {"vardel-render", "synthetic", g12.c_str(), 6.1},
      {"Canon", "Canon EOS 40D", g12.c_str(), 50},
      {"NIKON", "COOLPIX P6000", g12.c_str(), 6.0},
      {"Canon", "Canon PowerShot G12", g12.c_str(), NAN},
  };
  for (const auto &m : misses) {
    SCOPED_TRACE(m.model);
    EXPECT_EQ(lens_database_distortion(m.file, m.make, m.model, m.focal, 400, 300, &d), 1);
  }
}

// The picture model seeds k0, k1 from the database only when the picture brings no distortion,
// and says where its distortion came from.
TEST(LensProfile, PictureSaysWhereItsDistortionCameFrom) {
  vt::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> g12_exif = {
      {"Exif.Image.Make", "Canon"},
      {"Exif.Image.Model", "Canon PowerShot G12"},
      {"Exif.Photo.FocalLength", "61/10"}};
  const std::string plain = camera_picture(dir, "plain.jpg", 400, 300, g12_exif);
  const std::string recorded = camera_picture(dir, "recorded.jpg", 400, 300, g12_exif);
  vt::set_comment(recorded, "vardel: longitude 8.000000, latitude 46.500000, height 1500.000000, "
                            "direction 64.000000, nick 0.000000, tilt 0.000000, "
                            "focal_length_35mm 28.000000, projection type 0, k0 0.010000, "
                            "k1 0.000000, x0 0.000000");
  const std::string unknown =
      camera_picture(dir, "unknown.jpg", 400, 300,
                     {{"Exif.Image.Make", "vardel-render"}, {"Exif.Image.Model", "synthetic"}});

  Picture p;
  EXPECT_EQ(p.distortion_source_text(), "");
  testing::internal::CaptureStderr();
  ASSERT_EQ(p.load_image(plain.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            plain + ": distortion from the lens database: Canon PowerShot G12, fixed lens "
                    "at 6.1 mm (poly5, exact)\n");
  EXPECT_EQ(p.distortion_source(), Picture::DISTORTION_LENS_DATABASE);
  EXPECT_LT(p.panorama()->parms.k0, -0.01);
  EXPECT_EQ(p.panorama()->parms.x0, 0.0);

  testing::internal::CaptureStderr();
  ASSERT_EQ(p.load_image(recorded.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p.distortion_source(), Picture::DISTORTION_RECORD);
  EXPECT_EQ(p.distortion_source_text(), "distortion from the picture's record");
  EXPECT_EQ(p.panorama()->parms.k0, 0.01);

  testing::internal::CaptureStderr();
  ASSERT_EQ(p.load_image(unknown.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p.distortion_source(), Picture::DISTORTION_NONE);
  EXPECT_EQ(p.distortion_source_text(), "no distortion known");
  EXPECT_EQ(p.panorama()->parms.k0, 0.0);
}

} // namespace
