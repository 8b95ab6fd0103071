// LabelFont: the toolkit's measurement of the label font (the test runs in Xvfb), and the batch
// modes, which measure no text, running without a display.

#include "Hill.h"
#include "LabelFont.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
// After GoogleTest: the toolkit's headers bring in Xlib's macros (None, Bool, ...).
#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// ASCII, accented and other scripts, characters the font lacks (CJK: glyph 0), a character
// beyond the 16-bit range, stray bytes that are no UTF-8, toolkit label markup (measured as
// text), a long name, one wider than the 16 bits Xft sums widths in, and the empty one.
const std::vector<std::string> &names() {
  static const std::vector<std::string> n = {
      "Piz Bernina",
      "Mont Blanc de Courmayeur",
      "Weißkugel",
      "Ötztaler Wildspitze",
      "Dent d'Hérens",
      "Škrlatica",
      "Ελβρούς",
      "富士山",
      "\xF0\x9D\x94\xB8-Spitze",
      "Gr\xF6\xDF"
      "er \xFF\xFE Turm",
      "@->",
      "@C1 Red",
      "Col & Pass",
      "&&",
      "Nord/Süd",
      "_Grat_",
      "Back\\slash\\",
      "4478 m",
      std::string(40, 'W') + " Großvenediger Ostgipfel Ölgrubenspitze Mönch Jungfrau Eiger",
      std::string(5000, 'W'),
      "",
  };
  return n;
}

TEST(LabelFont, IsTheToolkitsMeasurementOfNamesOfEveryKind) {
  // The sizes the view uses: the smallest automatic one, a picture's of 1600 × 1300, a large one.
  for (int size : {10, 20, 48})
    for (bool hidden : {false, true})
      for (const std::string &name : names()) {
        SCOPED_TRACE(testing::Message() << name << " at " << size << (hidden ? " hidden" : ""));
        fl_font(hidden ? FL_HELVETICA_BOLD_ITALIC : FL_HELVETICA_BOLD, size);
        const double direct = fl_width(name.c_str());
        EXPECT_EQ(LabelFont::text_width(name.c_str(), size, hidden), direct);
        if (!name.empty() && name.size() < 1000) {
          EXPECT_GT(direct, 0);
        }
      }
  EXPECT_EQ(LabelFont::text_width("", 10, false), 0);
  EXPECT_EQ(LabelFont::text_width(nullptr, 10, false), 0);
  fl_font(FL_HELVETICA_BOLD, 20);
  const int direct = fl_height();
  EXPECT_EQ(LabelFont::line_height(20, false), direct);
  EXPECT_EQ(LabelFont::descent(20, false), fl_descent());
  EXPECT_GT(direct, LabelFont::line_height(10, false));
}

TEST(LabelFont, EveryNameOfTheDataFileMeasures) {
  Hills hills;
  ASSERT_EQ(hills.load(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  ASSERT_GT(hills.get_num(), 1000);
  int empty = 0;
  for (int i = 0; i < hills.get_num(); i++) {
    const char *name = hills.get(i)->name;
    if (*name && LabelFont::text_width(name, 10, false) <= 0 && ++empty <= 10)
      ADD_FAILURE() << name << " measures no width";
  }
  EXPECT_EQ(empty, 0);
  hills.clobber();
}

TEST(LabelFont, LeavesTheCallersFontSelected) {
  fl_font(FL_COURIER_BOLD, 14);
  LabelFont::text_width("Weißkugel", 20, true);
  LabelFont::line_height(20, false);
  LabelFont::descent(10, true);
  EXPECT_EQ(fl_font(), FL_COURIER_BOLD);
  EXPECT_EQ(fl_size(), 14);
}

// The batch modes place no labels: the hill export of a calibrated picture runs without a
// display (DISPLAY unset, or naming no server) and writes what it writes with one.
TEST(LabelFont, HillExportRunsWithoutADisplay) {
  vt::TempDir dir;
  const std::string pic = dir.file("cal.jpg");
  vt::write_jpeg(pic, 1600, 1067, [](int, int) { return 0x808080u; });
  vt::set_comment(pic, "vardel: longitude 10.900000, latitude 46.850000, height 3000.000000, "
                       "direction 0.000000, nick 0.000000, tilt 0.000000, focal_length_35mm "
                       "24.000000, projection type 0, k0 0.000000, k1 0.000000, x0 0.000000");
  const std::vector<std::string> args = {"-d", VARDEL_SOURCE_DIR "/data/vardel.dat", "-E", pic};
  const std::map<std::string, std::string> home = {{"HOME", dir.path()}};
  vt::RunResult with = vt::run_vardel(args, home);
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_GT(std::count(with.out.begin(), with.out.end(), '\n'), 10) << with.out;
  struct Case {
    const char *what, *display;
  } cases[] = {{"DISPLAY unset", ""}, {"DISPLAY naming no server", ":4999"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> env = home;
    env["DISPLAY"] = c.display;
    vt::RunResult r = vt::run_vardel(args, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, with.out);
    EXPECT_EQ(r.err, with.err);
  }
}

} // namespace
