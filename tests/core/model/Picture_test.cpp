// Picture: the parameters of a loaded picture (record, EXIF, distortion profile), the hill export
// and the colour of a direction. Profiles are kept in the real preferences store under a HOME
// that is a fresh temporary folder.

#include <gtest/gtest.h>

#include "Angles.h"
#include "Picture.h"

#include "PictureSupport.h"
#include "PreferencesProfileStore.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using vt::noise;
using vt::picture;
using vt::record;

const double deg = angles::pi / 180.0;

// The program's distortion profile store, Fl_Preferences(USER, "vardel",
// "vardel/DistortionProfiles"), opened while HOME names a fresh temporary folder.
class FreshProfiles {
public:
  FreshProfiles() {
    const char *saved = getenv("HOME");
    const std::string saved_home = saved ? saved : "";
    setenv("HOME", home.path().c_str(), 1);
    prefs.reset(new Fl_Preferences(Fl_Preferences::USER, "vardel", "vardel/DistortionProfiles"));
    if (saved)
      setenv("HOME", saved_home.c_str(), 1);
    else
      unsetenv("HOME");
    store.reset(new PreferencesProfileStore(*prefs));
  }
  vt::TempDir home;
  std::unique_ptr<Fl_Preferences> prefs;
  std::unique_ptr<PreferencesProfileStore> store;
};

TEST(PictureLoad, ParametersFromRecordOrDefaults) {
  vt::TempDir dir;
  const double nan = NAN;
  struct Case {
    const char *what;
    std::string comment;
    bool info;
    double lat, center, nick, tilt, f35;
    int proj;
    double k0;
  } cases[] = {
      {"full record", record(10.9, 46.8, 3000, 182.5, -1.25, 0.4, 50, 0, 0.01, 0.02, 0.03), true,
       46.8, 182.5, -1.25, 0.4, 50, 0, 0.01},
      {"record without position", record(nan, nan, nan, 90, 1, 2, 28, 1, 0, 0, 0), true, nan, 90, 1,
       2, 28, 1, 0},
      {"record with focal length 0", record(10, 46, 0, 10, 0, 0, 0, 0), false, 46, 10, 0, 0, 35, 0,
       0},
      {"no record, no EXIF", "", false, nan, 0, 0, 0, 35, 0, 0},
      {"eight values: distortion from nowhere is 0", record(10, 46, 0, 10, 0, 0, 24, 0, 0, 0, 0, 8),
       true, 46, 10, 0, 0, 24, 0, 0},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    Picture v;
    ASSERT_EQ(v.load_image(picture(dir, "p.jpg", 400, 300, row.comment).c_str()), 0);
    EXPECT_EQ(v.width(), 400);
    EXPECT_EQ(v.height(), 300);
    EXPECT_EQ(v.has_vardel_info(), row.info);
    if (std::isnan(row.lat))
      EXPECT_TRUE(std::isnan(v.panorama()->get_view_lat()));
    else
      EXPECT_NEAR(v.panorama()->get_view_lat(), row.lat, 1e-9); // degrees through radians and back
    EXPECT_NEAR(v.panorama()->get_direction(), row.center, 1e-9);
    EXPECT_NEAR(v.panorama()->get_nick_angle(), row.nick, 1e-9);
    EXPECT_NEAR(v.panorama()->get_tilt_angle(), row.tilt, 1e-9);
    EXPECT_NEAR(v.get_focal_length_35mm(), row.f35, 1e-9);
    EXPECT_EQ(v.panorama()->get_projection(), row.proj);
    double k0, k1, x0;
    v.panorama()->get_distortion_params(&k0, &k1, &x0);
    EXPECT_EQ(k0, row.k0);
    EXPECT_FALSE(std::isnan(k1));
    EXPECT_FALSE(std::isnan(x0));
  }
}

// Where the distortion comes from: the record when it holds k0 and k1, else the profile of the
// camera (make, model and focal length from EXIF) for the entries it has, else 0. Each row
// gives the record's distortion (none: an eight-value record), the camera and the profile
// stored under its name before loading, and the expected k0, k1, x0 (hand-derived from that
// order).
TEST(PictureLoad, DistortionFromRecordProfileOrZero) {
  vt::TempDir dir;
  FreshProfiles profiles;
  profiles.store->set("ACME_Cam2_18.00_mm", "k0", 0.04);
  profiles.store->set("ACME_Cam2_18.00_mm", "k1", 0.05);
  profiles.store->set("ACME_Cam2_18.00_mm", "x0", 0.06);
  profiles.store->set("ACME_Cam3_18.00_mm", "x0", 0.25);
  const std::vector<std::pair<std::string, std::string>> cam2 = {
      {"Exif.Image.Make", "ACME"},
      {"Exif.Image.Model", "Cam2"},
      {"Exif.Photo.FocalLength", "18/1"}};
  const std::vector<std::pair<std::string, std::string>> cam3 = {
      {"Exif.Image.Make", "ACME"},
      {"Exif.Image.Model", "Cam3"},
      {"Exif.Photo.FocalLength", "18/1"}};
  const std::vector<std::pair<std::string, std::string>> cam4 = {
      {"Exif.Image.Make", "ACME"},
      {"Exif.Image.Model", "Cam4"},
      {"Exif.Photo.FocalLength", "18/1"}};
  struct Row {
    const char *what;
    bool record_distortion;
    std::vector<std::pair<std::string, std::string>> exif;
    bool with_store;
    double k0, k1, x0;
  } rows[] = {
      {"record wins over the profile", true, cam2, true, 0.01, 0.02, 0.03},
      {"profile of the camera", false, cam2, true, 0.04, 0.05, 0.06},
      {"profile with x0 only: the rest 0", false, cam3, true, 0, 0, 0.25},
      {"camera without a profile", false, cam4, true, 0, 0, 0},
      {"no store", false, cam2, false, 0, 0, 0},
      {"no camera", false, {}, true, 0, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::string rec = row.record_distortion ? record(8, 46.5, 0, 0, 0, 0, 27, 0, 0.01, 0.02, 0.03)
                                            : record(8, 46.5, 0, 0, 0, 0, 27, 0, 0, 0, 0, 8);
    Picture p(row.with_store ? profiles.store.get() : nullptr);
    vt::StderrCapture err; // the files without a camera say that they have no EXIF data
    ASSERT_EQ(p.load_image(picture(dir, "p.jpg", 40, 30, rec, row.exif).c_str()), 0);
    err.text();
    double k0, k1, x0;
    p.panorama()->get_distortion_params(&k0, &k1, &x0);
    EXPECT_EQ(k0, row.k0);
    EXPECT_EQ(k1, row.k1);
    EXPECT_EQ(x0, row.x0);
  }
}

// Saving refuses to replace a profile unless forced; loading takes the entries the profile has.
// Without a store nothing is saved and nothing found.
TEST(PictureProfiles, SaveRefuseForceAndLoad) {
  FreshProfiles profiles;
  Picture p(profiles.store.get());
  p.panorama()->parms.k0 = 0.1;
  p.panorama()->parms.k1 = 0.2;
  p.panorama()->parms.x0 = 0.3;
  EXPECT_EQ(p.save_distortion_params("Saved", 0), 0);
  p.panorama()->parms.k0 = 0.9;
  EXPECT_EQ(p.save_distortion_params("Saved", 0), 1);
  EXPECT_EQ(p.save_distortion_params("Saved", 1), 0);
  p.panorama()->parms.k0 = p.panorama()->parms.k1 = p.panorama()->parms.x0 = 0;
  EXPECT_EQ(p.load_distortion_params("Saved"), 0);
  EXPECT_EQ(p.panorama()->parms.k0, 0.9);
  EXPECT_EQ(p.panorama()->parms.k1, 0.2);
  EXPECT_EQ(p.load_distortion_params("No such profile"), 1);
  EXPECT_EQ(p.panorama()->parms.k0, 0.9);

  Picture none;
  EXPECT_EQ(none.save_distortion_params("Saved", 1), 1);
  EXPECT_EQ(none.load_distortion_params("Saved"), 1);
}

TEST(PictureExport, EdgesRoundingAndFilters) {
  vt::TempDir dir;
  Picture v;
  ASSERT_EQ(v.load_image(
                picture(dir, "p.jpg", 1000, 800, record(8.0, 46.5, 1500, 64, 0, 0, 35, 0)).c_str()),
            0);
  vt::SharedHills shared;
  // Positions are set by hand after the pipeline ran; export reads them as they are.
  // Five hills about 1 km apart north-east of the viewpoint, all inside the view sector.
  Hill *edge = shared.make("Right edge", 46.60, 8.30, 3500.5);
  Hill *beyond = shared.make("Beyond", 46.61, 8.31, 3500);
  Hill *half = shared.make("Half", 46.62, 8.32, 2500.5);
  Hill *hidden = shared.make("Hidden", 46.63, 8.33, 3000);
  Hill *dup = shared.make("Dup", 46.64, 8.34, 3000);
  shared.give(v.panorama());
  ASSERT_EQ(v.visible_hills()->get_num(), 5);
  for (int i = 0; i < 5; i++)
    shared.list.get(i)->flags = HILL_VISIBLE; // whatever the hidden test said
  edge->x = 500;                              // px = 1000 = width: included
  edge->y = -400;                             // py = 0: included
  beyond->x = 500.6;                          // rounds to 501: out
  beyond->y = 0;
  half->x = -0.5; // half to even: 0, so px = 500
  half->y = 1.5;  // 2, so py = 402
  hidden->flags |= HILL_HIDDEN;
  dup->flags |= HILL_DUPLICATE;
  std::string out_path = dir.file("out.txt");
  FILE *out = fopen(out_path.c_str(), "w");
  ASSERT_EQ(v.export_hills(nullptr, out), 0);
  fclose(out);
  auto line = [&](const Hill *m, int px, int py) {
    char buf[256];
    snprintf(buf, sizeof(buf), "%s\t%d\t%d\t%d\t%d\n", m->name,
             static_cast<int>(nearbyint(m->height)), px, py,
             static_cast<int>(nearbyint(v.panorama()->get_real_distance(m))));
    return std::string(buf);
  };
  // Visible list order is by bearing; all five share one bearing, so compare as a set of lines.
  std::string text = vt::read_file(out_path);
  const std::string header = "#\n# name\theight\tx\ty\tdistance\tflags\n#\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  EXPECT_NE(text.find(line(edge, 1000, 0)), std::string::npos) << text;
  EXPECT_NE(text.find(line(half, 500, 402)), std::string::npos) << text;
  EXPECT_NE(text.find("3500\t1000\t0\t"), std::string::npos); // 3500.5 rounds to even
  EXPECT_EQ(text.find("Beyond"), std::string::npos);
  EXPECT_EQ(text.find("Hidden"), std::string::npos);
  EXPECT_EQ(text.find("Dup"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5); // header and two hills
}

const std::vector<std::pair<std::string, std::string>> software = {
    {"Exif.Image.Software", "vardel test"}};

// The direction of the picture centre is sampled at exact halves of the picture's size: column
// w/2 of an even width, and w/2 = x.5 of an odd one, which NEAREST rounds to the even column.
TEST(PictureGetPixel, SamplesAtExactHalves) {
  vt::TempDir dir;
  struct Row {
    int w, h;
    int col, row; // pixel read for the centre direction
  } rows[] = {{64, 48, 32, 24}, {65, 47, 32, 24}, {67, 49, 34, 24}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
    std::string pic = picture(dir, "p.jpg", row.w, row.h, record(11, 47, 2000, 150, 0, 0, 50, 0),
                              software, noise);
    vt::Pixels src = vt::decode_jpeg(pic);
    Picture p;
    ASSERT_EQ(p.load_image(pic.c_str()), 0);
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(p.get_pixel(ScanImage::NEAREST, 150 * deg, 0, &r, &g, &b), 0);
    const unsigned char *px = &src.data[(row.row * row.w + row.col) * 3];
    EXPECT_EQ(r, px[0] * 255);
    EXPECT_EQ(g, px[1] * 255);
    EXPECT_EQ(b, px[2] * 255);
  }
}

// No colour without a picture, for a bearing outside the picture's view, for a direction that
// falls outside the picture, or from a picture that did not decode.
TEST(PictureGetPixel, DirectionsNotShown) {
  vt::TempDir dir;
  std::string pic =
      picture(dir, "p.jpg", 40, 30, record(11, 47, 2000, 150, 0, 0, 35, 0), software, noise);
  int r, g, b;
  Picture empty;
  EXPECT_EQ(empty.get_pixel(ScanImage::NEAREST, 150 * deg, 0, &r, &g, &b), 1);
  Picture p;
  p.load_image(pic.c_str());
  EXPECT_EQ(p.get_pixel(ScanImage::NEAREST, 150 * deg, 0, &r, &g, &b), 0);
  EXPECT_EQ(p.get_pixel(ScanImage::NEAREST, 330 * deg, 0, &r, &g, &b), 1) << "behind";
  EXPECT_EQ(p.get_pixel(ScanImage::NEAREST, 150 * deg, 40 * deg, &r, &g, &b), 1)
      << "above the picture";
  EXPECT_EQ(p.get_pixel(ScanImage::BICUBIC, 150 * deg, NAN, &r, &g, &b), 1) << "no elevation";

  vt::write_file(dir.file("broken.jpg"), "not a picture");
  Picture broken;
  vt::StderrCapture err;
  EXPECT_EQ(broken.load_image(dir.file("broken.jpg").c_str()), 1);
  err.text();
  EXPECT_FALSE(broken.loaded());
  EXPECT_EQ(broken.width(), 0);
  EXPECT_TRUE(std::isnan(broken.get_focal_length_35mm()));
  EXPECT_EQ(broken.get_pixel(ScanImage::NEAREST, 0, 0, &r, &g, &b), 1);
}

// A file that cannot be loaded (no JPEG, missing, or more pixels than the limit given) is
// reported and leaves the picture loaded before as it was: pixels, path, view and known hills.
TEST(PictureLoad, FailureKeepsThePreviousPicture) {
  vt::TempDir dir;
  std::string good = picture(dir, "good.jpg", 40, 30, record(11, 47, 2000, 150, 1, 2, 50, 0));
  vt::write_file(dir.file("text.jpg"), "not a picture");
  Picture p;
  ASSERT_EQ(p.load_image(good.c_str()), 0);
  vt::SharedHills shared;
  Hill *known = shared.make("Known", 47.1, 11.1, 3000);
  shared.give(p.panorama());
  p.make_known(known);
  const std::vector<unsigned char> pixels = p.pixels().data;
  struct Row {
    std::string file;
    size_t max_bytes;
    const char *why;
  } rows[] = {
      {dir.file("text.jpg"), max_decoded_bytes, "no JPEG"},
      {dir.file("missing.jpg"), max_decoded_bytes, "missing"},
      {good, 40 * 30 * 3 - 1, "one byte over the limit"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.why);
    vt::StderrCapture err;
    EXPECT_EQ(p.load_image(row.file.c_str(), row.max_bytes), 1);
    const std::string text = err.text();
    EXPECT_NE(text.find("Could not load image " + row.file + "\n"), std::string::npos) << text;
    EXPECT_EQ(p.width(), 40);
    EXPECT_EQ(p.height(), 30);
    EXPECT_TRUE(p.pixels().data == pixels);
    EXPECT_STREQ(p.get_image_filename(), good.c_str());
    EXPECT_TRUE(p.has_vardel_info());
    EXPECT_NEAR(p.panorama()->get_direction(), 150, 1e-9);
    EXPECT_NEAR(p.get_focal_length_35mm(), 50, 1e-9);
    EXPECT_EQ(p.known()->get_num(), 1);
  }
}

// ---- profile names and the store ---------------------------------------------------------

// Whether `name` holds a byte that a profile name must not: a control character, '[', ']' or
// '/' (the preferences file is read line by line, groups are written in brackets, '/' nests).
bool has_unsafe_byte(const std::string &name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '[' || c == ']' || c == '/')
      return true;
  return false;
}

// Expected names: ordinary cameras keep "<make>_<model>_<f, 2 decimals>_mm" byte for byte (the
// profiles users stored under them must still be found); the hashes are FNV-1a 32 of the full
// name, computed apart from the program with the published algorithm (whose vectors "" →
// 811c9dc5, "a" → e40c292c, "foobar" → bf9cf968 it reproduces).
TEST(PictureProfiles, NamesAreShortSafeAndStable) {
  const std::string a107(107, 'A');
  std::string u40; // 40 × "ü", 80 bytes of two-byte UTF-8 sequences
  for (int i = 0; i < 40; i++)
    u40 += "\xc3\xbc";
  struct Row {
    const char *what;
    std::string make, model;
    double f;
    std::string expected; // empty: only the general rules are checked
  } rows[] = {
      {"ordinary", "Canon", "Canon EOS 40D", 135, "Canon_Canon EOS 40D_135.00_mm"},
      {"trailing blanks kept", "OLYMPUS IMAGING CORP.  ", "u1020,S1020     ", 6.6,
       "OLYMPUS IMAGING CORP.  _u1020,S1020     _6.60_mm"},
      {"no focal length", "NIKON", "COOLPIX P6000", NAN, "NIKON_COOLPIX P6000_nan_mm"},
      {"80 bytes exactly", std::string(66, 'M'), "Cam", 18, std::string(66, 'M') + "_Cam_18.00_mm"},
      {"81 bytes: cut and hashed", std::string(67, 'M'), "Cam", 18, ""},
      {"long make", a107, "Cam", 18, std::string(71, 'A') + "_586105db"},
      {"line breaks", "ACME\nk0:0.3\n", "Cam", 18, "ACME_k0:0.3__Cam_18.00_mm_e2eb7c06"},
      {"carriage return and tab", "AC\rME\t", "Cam", 18, ""},
      {"brackets", "[ACME]", "Cam", 18, ""},
      {"slashes", "AC/ME", "Cam/2", 18, ""},
      {"delete character", "ACME\x7f", "Cam", 18, ""},
      {"UTF-8 kept", "M\xc3\xbcller", "K\xc3\xa4mera", 50, "M\xc3\xbcller_K\xc3\xa4mera_50.00_mm"},
      // Cut at byte 71, the second byte of a "ü": back to 70, 35 whole characters.
      {"long UTF-8 cut between characters", u40, "Cam", 18, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = distortion_profile_name(row.make.c_str(), row.model.c_str(), row.f);
    if (!row.expected.empty()) {
      EXPECT_EQ(name, row.expected);
    }
    EXPECT_LE(name.size(), 80u);
    EXPECT_FALSE(has_unsafe_byte(name)) << name;
    EXPECT_EQ(name, distortion_profile_name(row.make.c_str(), row.model.c_str(), row.f));
  }
  const std::string cut = distortion_profile_name(u40.c_str(), "Cam", 18);
  EXPECT_EQ(cut.size(), 70u + 9u);
  EXPECT_EQ(cut.substr(0, 70), u40.substr(0, 70));

  // Names that differ only in the part cut off, or only in a replaced byte, stay distinct.
  const std::pair<std::string, std::string> pairs[] = {
      {std::string(100, 'A') + "1", std::string(100, 'A') + "2"},
      {"AC\nME", "AC\rME"},
      {"AC/ME", "AC_ME"},
      {"[ACME]", "]ACME["},
  };
  for (const auto &pr : pairs) {
    SCOPED_TRACE(pr.first);
    EXPECT_NE(distortion_profile_name(pr.first.c_str(), "Cam", 18),
              distortion_profile_name(pr.second.c_str(), "Cam", 18));
  }
}

// The program's preferences opened while HOME is `home`, as FreshProfiles does.
std::unique_ptr<Fl_Preferences> prefs_in(const vt::TempDir &home) {
  const char *saved = getenv("HOME");
  const std::string saved_home = saved ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  std::unique_ptr<Fl_Preferences> prefs(
      new Fl_Preferences(Fl_Preferences::USER, "vardel", "vardel/DistortionProfiles"));
  if (saved)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
  return prefs;
}

// Lookups create nothing, a read-only store changes nothing, and the file holds what is set:
// names with UTF-8 or that had line breaks read back after the file was written and read again.
TEST(PictureProfiles, StoreLookupsCreateNothingAndReadOnlyWritesNothing) {
  vt::TempDir home;
  const std::string file = home.file(".fltk/vardel/vardel/DistortionProfiles.prefs");
  const std::string utf8 = distortion_profile_name("M\xc3\xbcller", "K\xc3\xa4mera", 50);
  const std::string broken = distortion_profile_name("ACME\n[./Other]\nk0:0.3\n", "Cam", 18);
  {
    std::unique_ptr<Fl_Preferences> prefs = prefs_in(home);
    PreferencesProfileStore store(*prefs);
    double v = 7;
    EXPECT_EQ(store.get("Missing", "k0", &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(store.has("Missing", "k0"));
    EXPECT_FALSE(store.has("Missing/Deeper", "k0"));
    EXPECT_EQ(prefs->groups(), 0);
  }
  EXPECT_TRUE(vt::snapshot(home.path()).empty()) << "a lookup wrote the preferences";

  {
    std::unique_ptr<Fl_Preferences> prefs = prefs_in(home);
    PreferencesProfileStore store(*prefs);
    EXPECT_EQ(store.set(utf8.c_str(), "k0", 0.125), 0);
    EXPECT_EQ(store.set(broken.c_str(), "k1", -0.25), 0);
    EXPECT_EQ(store.set("Lens/nested", "x0", 2.5), 0);
    // Longer than the toolkit holds: refused with a message, nothing created.
    const std::string too_long(PreferencesProfileStore::max_name_bytes + 1, 'L');
    vt::StderrCapture err;
    EXPECT_EQ(store.set(too_long.c_str(), "k0", 1), 1);
    double v = 7;
    EXPECT_EQ(store.get(too_long.c_str(), "k0", &v), 0);
    EXPECT_FALSE(store.has(too_long.c_str(), "k0"));
    EXPECT_EQ(err.text(),
              "profiles: The profile name " + too_long + " is too long (at most 125 bytes).\n");
  }
  // A comment line the toolkit would not write again: a rewrite of the file would show.
  const std::string written = vt::read_file(file) + "; written by hand\n";
  vt::write_file(file, written);
  // The line breaks of the make became part of no line: no entry "k0:0.3", no group "Other".
  EXPECT_EQ(("\n" + written).find("\nk0:0.3"), std::string::npos) << written;
  EXPECT_EQ(written.find("[./Other]"), std::string::npos) << written;

  {
    std::unique_ptr<Fl_Preferences> prefs = prefs_in(home);
    PreferencesProfileStore store(*prefs, false);
    double k0 = 0, k1 = 0, x0 = 0;
    EXPECT_EQ(store.get(utf8.c_str(), "k0", &k0), 1);
    EXPECT_EQ(k0, 0.125);
    EXPECT_EQ(store.get(broken.c_str(), "k1", &k1), 1);
    EXPECT_EQ(k1, -0.25);
    EXPECT_EQ(store.get("Lens/nested", "x0", &x0), 1);
    EXPECT_EQ(x0, 2.5);
    EXPECT_TRUE(store.has(utf8.c_str(), "k0"));
    EXPECT_FALSE(store.has(utf8.c_str(), "k1"));
    EXPECT_EQ(store.set(utf8.c_str(), "k0", 9), 1);
    EXPECT_EQ(store.set("New", "k0", 9), 1);
    EXPECT_EQ(store.get("Missing", "k0", &k0), 0);
  }
  EXPECT_EQ(vt::read_file(file), written) << "the read-only store rewrote the file";
}

} // namespace
