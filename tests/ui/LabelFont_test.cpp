// LabelFont: under a real X server (the test runs in Xvfb) the toolkit's measurement and the
// FreeType one agree exactly, and without a display the program measures instead of ending.

#include "Hill.h"
#include "LabelFont.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
// After GoogleTest: the toolkit's headers bring in Xlib's macros (None, Bool, ...).
#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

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
      "Gr\xF6\xDF" "er \xFF\xFE Turm",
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

// Both measurements of `name`: with the display, then forced onto FreeType.
struct Both {
  int toolkit, freetype;
};
Both measure(const std::string &name) {
  LabelFont::use_display(true);
  int toolkit = LabelFont::text_width(name.c_str());
  LabelFont::use_display(false);
  int freetype = LabelFont::text_width(name.c_str());
  LabelFont::use_display(true);
  return {toolkit, freetype};
}

TEST(LabelFont, BothPathsAgreeOnNamesOfEveryKind) {
  LabelFont::use_display(true);
  ASSERT_TRUE(LabelFont::uses_display()) << "this test runs under an X server";
  SCOPED_TRACE("FreeType measures " + LabelFont::font_file());
  for (const std::string &name : names()) {
    SCOPED_TRACE(name);
    // The toolkit path is the toolkit's own number.
    fl_font(FL_HELVETICA, 8);
    int direct = int(fl_width(name.c_str()));
    Both w = measure(name);
    EXPECT_EQ(w.toolkit, direct);
    EXPECT_EQ(w.freetype, w.toolkit);
    if (!name.empty() && name.size() < 1000) {
      EXPECT_GT(w.toolkit, 0);
    }
  }
  EXPECT_EQ(measure("").toolkit, 0);
  EXPECT_EQ(LabelFont::text_width(nullptr), 0);

  fl_font(FL_HELVETICA, 8);
  int direct = fl_height();
  int toolkit = LabelFont::line_height();
  LabelFont::use_display(false);
  int freetype = LabelFont::line_height();
  LabelFont::use_display(true);
  EXPECT_EQ(toolkit, direct);
  EXPECT_EQ(freetype, toolkit);
  EXPECT_GT(toolkit, 0);
}

TEST(LabelFont, BothPathsAgreeOnEveryNameOfTheDataFile) {
  Hills hills;
  ASSERT_EQ(hills.load(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  ASSERT_GT(hills.get_num(), 1000);
  int differing = 0;
  for (int i = 0; i < hills.get_num(); i++) {
    const char *name = hills.get(i)->name;
    Both w = measure(name);
    if (w.freetype != w.toolkit && ++differing <= 10)
      ADD_FAILURE() << name << ": toolkit " << w.toolkit << ", FreeType " << w.freetype;
  }
  EXPECT_EQ(differing, 0);
  hills.clobber();
}

TEST(LabelFont, LeavesTheCallersFontSelected) {
  fl_font(FL_COURIER_BOLD, 14);
  for (bool display : {true, false}) {
    SCOPED_TRACE(display ? "toolkit" : "FreeType");
    LabelFont::use_display(display);
    LabelFont::text_width("Weißkugel");
    LabelFont::line_height();
    EXPECT_EQ(fl_font(), FL_COURIER_BOLD);
    EXPECT_EQ(fl_size(), 14);
  }
  LabelFont::use_display(true);
}

// A program of its own, started without a usable display, gives the numbers the toolkit gives
// here.
TEST(LabelFont, MeasuresWithoutAnXDisplay) {
  LabelFont::use_display(true);
  ASSERT_TRUE(LabelFont::uses_display());
  std::string expected = "display 0\nheight " + std::to_string(LabelFont::line_height()) + "\n";
  for (const std::string &name : names())
    expected += std::to_string(LabelFont::text_width(name.c_str())) + "\n";
  struct Case {
    const char *what;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"DISPLAY unset", {{"DISPLAY", ""}}},
      {"DISPLAY naming no server", {{"DISPLAY", ":4999"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vt::RunResult r = vt::run(LABEL_FONT_PROBE, names(), c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

} // namespace
