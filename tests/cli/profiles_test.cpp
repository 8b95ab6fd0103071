// The real vardel binary and the distortion profiles in $HOME: the modes without a window read
// the profiles and never create or write them, whatever the camera's make holds.

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The record of a calibrated picture, 46.5° N 8.0° E, 1500 m, bearing 64°, 35 mm, without
// distortion values (eight values), so that the camera's profile is looked up.
const char *const record8 = "vardel: longitude 8.000000, latitude 46.500000, height 1500.000000, "
                            "direction 64.000000, nick 0.000000, tilt 0.000000, "
                            "focal_length_35mm 35.000000, projection type 0";

// The profile file of the preferences under `home`, as the toolkit writes it.
std::string profile_file(const vt::TempDir &home) {
  return home.file(".fltk/vardel/vardel/DistortionProfiles.prefs");
}

class Profiles : public ::testing::Test {
protected:
  void SetUp() override {
    data = dir.file("peaks.dat");
    vt::write_file(data, ",Piz Alpha,,46.6,8.3,3500\n"   // in view, right of the centre
                         ",Piz Beta,,46.65,8.2,3300\n"); // in view, left of the centre
  }
  // A 1000 × 800 picture with the record `record` and the camera make `make`, model "Cam",
  // focal length 18 mm: profile name "<make>_Cam_18.00_mm".
  std::string picture(const std::string &name, const std::string &make,
                      const std::string &record = record8) {
    std::string path = dir.file(name);
    vt::write_jpeg(path, 1000, 800, [](int x, int) { return x < 500 ? 0x7090b0u : 0x506070u; });
    vt::set_comment(path, record);
    vt::set_exif(path, {{"Exif.Image.Make", make},
                        {"Exif.Image.Model", "Cam"},
                        {"Exif.Photo.FocalLength", "18/1"}});
    return path;
  }
  // The environment of a run with HOME in `home`.
  std::map<std::string, std::string> in(const vt::TempDir &home) { return {{"HOME", home.path()}}; }
  vt::TempDir dir;
  std::string data;
};

// -E, -e, -p and -s on pictures whose camera has no profile: HOME stays as it was, empty (no
// .fltk folder) or with its profile file byte for byte.
TEST_F(Profiles, BatchModesLeaveHomeAsItWas) {
  const std::vector<std::pair<const char *, std::string>> makes = {
      {"ordinary", "ACME"},
      {"line breaks injecting a profile", "ACME\n[./ACME_Cam_18.00_mm]\nk0:0.3\nk1:0\nx0:0\n"},
      {"107 bytes", std::string(107, 'M')},
      {"brackets and slashes", "[AC/ME]"},
  };
  vt::TempDir with_file;
  ASSERT_EQ(mkdir(with_file.file(".fltk").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(with_file.file(".fltk/vardel").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(with_file.file(".fltk/vardel/vardel").c_str(), 0755), 0);
  vt::write_file(profile_file(with_file), "; FLTK preferences file format 1.0\n"
                                          "; vendor: vardel\n"
                                          "; application: vardel/DistortionProfiles\n\n"
                                          "[./Other_Lens_50.00_mm]\n\nk0:0.1\nk1:0.2\nx0:0.3\n");
  vt::TempDir out;
  for (const auto &[what, make] : makes) {
    SCOPED_TRACE(what);
    const std::string pic = picture("p.jpg", make);
    for (vt::TempDir *home : {&dir, &with_file}) {
      // `dir` is HOME for the empty case: it holds the picture and data file, which stay too.
      vt::TempDir empty;
      vt::TempDir &h = home == &dir ? empty : *home;
      const auto before = vt::snapshot(h.path());
      const std::vector<std::vector<std::string>> runs = {
          {"-d", data, "-E", pic},
          {"-d", data, "-e", data, pic},
          {"-d", data, "-p", pic},
          {"-d", data, "-s", "-w", "200", "-h", "50", "-j", out.file("pano.jpg"), pic},
      };
      for (const auto &args : runs) {
        SCOPED_TRACE(args[2]);
        vt::RunResult r = vt::run_vardel(args, in(h));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(vt::snapshot(h.path()), before) << "the preferences were written";
      }
    }
  }
}

// -E uses an existing profile: its output equals that of the same picture whose record carries
// the profile's values, and differs from the output without a profile. The file stays as it is.
TEST_F(Profiles, HillExportUsesAnExistingProfileAndLeavesItAlone) {
  vt::TempDir home;
  ASSERT_EQ(mkdir(home.file(".fltk").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(home.file(".fltk/vardel").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(home.file(".fltk/vardel/vardel").c_str(), 0755), 0);
  const std::string prefs = "; FLTK preferences file format 1.0\n"
                            "; vendor: vardel\n"
                            "; application: vardel/DistortionProfiles\n\n"
                            "[./ACME_Cam_18.00_mm]\n\nk0:0.3\nk1:0.1\nx0:0\n"
                            "; a line the toolkit would not write again\n";
  vt::write_file(profile_file(home), prefs);
  const std::string pic = picture("p.jpg", "ACME");
  const std::string with_values =
      picture("v.jpg", "ACME", std::string(record8) + ", k0 0.300000, k1 0.100000, x0 0.000000");
  vt::TempDir empty;

  vt::RunResult profiled = vt::run_vardel({"-d", data, "-E", pic}, in(home));
  vt::RunResult recorded = vt::run_vardel({"-d", data, "-E", with_values}, in(empty));
  vt::RunResult plain = vt::run_vardel({"-d", data, "-E", pic}, in(empty));
  EXPECT_EQ(profiled.status, 0) << profiled.err;
  EXPECT_EQ(profiled.out, recorded.out);
  EXPECT_NE(profiled.out, plain.out) << "k0 0.3 moves the hills";
  EXPECT_EQ(vt::read_file(profile_file(home)), prefs);
  EXPECT_TRUE(vt::snapshot(empty.path()).empty());

  // A make whose line breaks would have written that profile for other pictures of "ACME"
  // injects nothing: after -E on it, an ACME picture exports as without a profile.
  const std::string evil = picture("evil.jpg", "ACME\n[./ACME_Cam_18.00_mm]\nk0:0.3\n");
  vt::RunResult r = vt::run_vardel({"-d", data, "-E", evil}, in(empty));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vt::run_vardel({"-d", data, "-E", pic}, in(empty)).out, plain.out);
  EXPECT_TRUE(vt::snapshot(empty.path()).empty());
}

} // namespace
