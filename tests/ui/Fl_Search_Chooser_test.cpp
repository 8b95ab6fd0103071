// Fl_Search_Browser, Fl_Search_Chooser and choose_hill: the match of a search text, typing into
// the search field (the list shows the matches), Up and Down from the field, Enter, Escape and
// the close button, and what the chooser lists. Keys are synthesized and sent through Fl::handle
// while choose_hill waits.

// GoogleTest comes before the toolkit's headers: X11 defines a macro None that clashes with it.
#include <gtest/gtest.h>

#include "Fl_Search_Chooser.h"
#include "choose_hill.h"

#include "PictureSupport.h"
#include "UiSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>

#include <string>
#include <vector>

namespace {

TEST(SearchMatch, Table) {
  struct Row {
    const char *key, *typed;
    int match;
  } rows[] = {{"Olperer", "Olp", 0},
              {"Olperer", "olp", 0},
              {"Olperer", "OLPERER", 0},
              {"Olperer", "", 0},
              {"", "", 0},
              {"Ober-Rauhekopf", "olp", -1},
              {"Hoher Riffler", "rif", 1},
              {"Hoher Riffler", "r r", 1},
              {"Olperer", "Olperers", -1},
              {"", "a", -1},
              {"Grosser Löffler", "LÖ", -1}, // only A-Z fold; the UTF-8 bytes compare as they are
              {"Grosser Löffler", "lö", 1},
              {"aab", "ab", 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.key) + " / " + row.typed);
    EXPECT_EQ(search_match(row.key, row.typed), row.match);
  }
}

TEST(SearchBrowser, LinesShownLiterally) {
  Fl_Search_Browser b(0, 0, 200, 200);
  b.add("@b@iPeak (100m)");
  EXPECT_EQ(b.format_char(), 0); // no formatting codes at all
  EXPECT_STREQ(b.text(1), "@b@iPeak (100m)");
}

// Hills of a test, shared with choose_hill.
struct Owned {
  Hills list;
  ~Owned() { list.clobber(); }
  Hill *add(const char *name, double height, int flags = 0) {
    Hill *m = new Hill(name, 0, 0, height);
    m->flags = flags;
    list.add(m);
    return m;
  }
};

// Runs choose_hill over `h` while `keys` acts on the chooser once it is shown, and returns the
// hill chosen. `lines` receives the chooser's lines as it was shown.
Hill *choose(Hills *h, const std::function<void(Fl_Search_Chooser *)> &keys,
             std::vector<std::string> *lines = nullptr, const char *title = "Test Chooser") {
  vt::DialogScript script;
  script.step({[title] { return vt::shown_window(title); },
               [&](Fl_Window *w) {
                 Fl_Search_Chooser *c = dynamic_cast<Fl_Search_Chooser *>(w);
                 ASSERT_NE(c, nullptr);
                 EXPECT_EQ(Fl::visible_focus(), 0);
                 if (lines)
                   for (int i = 1; i <= c->sb->size(); i++)
                     lines->push_back(c->sb->text(i));
                 keys(c);
               }});
  Hill *chosen = choose_hill(h, title);
  EXPECT_TRUE(script.done());
  return chosen;
}

class Choose : public ::testing::Test {
protected:
  void SetUp() override {
    fl_open_display();
    Fl::visible_focus(1);
    beta = hills.add("Beta", 3000.7);
    alpine = hills.add("alpine", 2000);
    alpha = hills.add("Alpha", 99.9);
    hills.add("Dup", 100, HILL_DUPLICATE);
    hills.add("Trackpoint", 100, HILL_TRACK_POINT);
    twin_high = hills.add("Twin", 2500);
    twin_low = hills.add("Twin", 1500);
  }
  Owned hills;
  Hill *alpha, *alpine, *beta, *twin_high, *twin_low;
};

TEST_F(Choose, ListsByNameWithoutDuplicatesAndTrackPoints) {
  std::vector<std::string> lines;
  Hill *chosen = choose(
      &hills.list, [](Fl_Search_Chooser *c) { vt::key(c, FL_Enter); }, &lines);
  // Sorted by name, capitals folded; heights truncated; the lower twin first.
  std::vector<std::string> expected = {"Alpha (99m)", "alpine (2000m)", "Beta (3000m)",
                                       "Twin (1500m)", "Twin (2500m)"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(chosen, nullptr);        // Enter with no line selected chooses nothing
  EXPECT_EQ(Fl::visible_focus(), 1); // restored when the chooser closed
  // The caller's list keeps its order.
  EXPECT_EQ(hills.list.get(0), beta);
}

TEST_F(Choose, TypingSelectsByPrefix) {
  struct Row {
    const char *typed;
    Hill *expected;
  } rows[] = {{"al", alpha}, {"alpi", alpine}, {"b", beta}, {"tw", twin_low}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.typed);
    std::string typed = row.typed;
    EXPECT_EQ(choose(&hills.list,
                     [&](Fl_Search_Chooser *c) {
                       vt::type(c, typed);
                       vt::key(c, FL_Enter);
                     }),
              row.expected);
  }
  // Text that matches nothing leaves nothing selected: "b" selected Beta, "bc" matches no
  // name, and Enter chooses nothing rather than the hill selected before.
  EXPECT_EQ(choose(&hills.list,
                   [](Fl_Search_Chooser *c) {
                     vt::type(c, "b");
                     ASSERT_EQ(c->sb->value(), 1);
                     vt::type(c, "c");
                     EXPECT_EQ(c->sb->size(), 0);
                     EXPECT_EQ(c->sb->value(), 0);
                     vt::key(c, FL_Enter);
                   }),
            nullptr);
}

TEST_F(Choose, TheListShowsTheMatchesAndAPrefixIsSelectedFirst) {
  // "l" occurs in Alpha and alpine only; "a" in Alpha, alpine and Beta, and the names that
  // begin with it come first in the selection, not in the list.
  struct Row {
    const char *typed;
    std::vector<std::string> lines;
    int selected;
    Hill *chosen;
  } rows[] = {{"l", {"Alpha (99m)", "alpine (2000m)"}, 1, alpha},
              {"ta", {"Beta (3000m)"}, 1, beta},
              {"in", {"alpine (2000m)", "Twin (1500m)", "Twin (2500m)"}, 1, alpine},
              {"t", {"Beta (3000m)", "Twin (1500m)", "Twin (2500m)"}, 2, twin_low},
              {"win", {"Twin (1500m)", "Twin (2500m)"}, 1, twin_low},
              {"99", {}, 0, nullptr}}; // the height is no part of the name
  for (const Row &row : rows) {
    SCOPED_TRACE(row.typed);
    std::string typed = row.typed;
    EXPECT_EQ(choose(&hills.list,
                     [&](Fl_Search_Chooser *c) {
                       vt::type(c, typed);
                       std::vector<std::string> shown;
                       for (int i = 1; i <= c->sb->size(); i++)
                         shown.push_back(c->sb->text(i));
                       EXPECT_EQ(shown, row.lines);
                       EXPECT_EQ(c->sb->value(), row.selected);
                       vt::key(c, FL_Enter);
                     }),
              row.chosen);
  }
}

TEST_F(Choose, ClearingSelectsTheFirstLineAndArrowsMove) {
  EXPECT_EQ(choose(&hills.list,
                   [](Fl_Search_Chooser *c) {
                     vt::type(c, "b");
                     vt::key(c, FL_BackSpace); // the field is empty again: line 1
                     vt::key(c, FL_Enter);
                   }),
            alpha);
  // Up and Down move the selection among the matches while the keys go to the search field:
  // "a" shows Alpha, alpine and Beta.
  EXPECT_EQ(choose(&hills.list,
                   [](Fl_Search_Chooser *c) {
                     vt::type(c, "a");
                     ASSERT_EQ(c->sb->size(), 3);
                     vt::key(c, FL_Down);
                     vt::key(c, FL_Down);
                     vt::key(c, FL_Down);
                     EXPECT_EQ(c->sb->value(), 3);
                     vt::key(c, FL_Up);
                     EXPECT_EQ(c->sb->value(), 2);
                     EXPECT_STREQ(static_cast<Fl_Input *>(Fl::focus())->value(), "a");
                     c->ok_cb(nullptr, c);
                   }),
            alpine);
}

TEST_F(Choose, EscapeCloseAndCancelChooseNothing) {
  auto select_then = [](std::function<void(Fl_Search_Chooser *)> end) {
    return [end](Fl_Search_Chooser *c) {
      vt::type(c, "b");
      ASSERT_EQ(c->sb->value(), 1);
      end(c);
    };
  };
  struct Row {
    const char *what;
    std::function<void(Fl_Search_Chooser *)> end;
  } rows[] = {
      {"Escape", [](Fl_Search_Chooser *c) { vt::key(c, FL_Escape); }},
      {"close button", [](Fl_Search_Chooser *c) { c->do_callback(); }},
      {"Cancel",
       [](Fl_Search_Chooser *c) {
         Fl_Widget *b = vt::find_child(
             c, [](Fl_Widget *w) { return w->label() && std::string(w->label()) == "Cancel"; });
         ASSERT_NE(b, nullptr);
         b->do_callback();
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(choose(&hills.list, select_then(row.end)), nullptr);
    EXPECT_EQ(Fl::visible_focus(), 1);
  }
  // "Ok" with the same selection gives the hill.
  EXPECT_EQ(choose(&hills.list, select_then([](Fl_Search_Chooser *c) {
              Fl_Widget *b = vt::find_child(
                  c, [](Fl_Widget *w) { return w->label() && std::string(w->label()) == "Ok"; });
              b->do_callback();
            })),
            beta);
}

TEST_F(Choose, LayoutAndEmptyList) {
  Owned none;
  none.add("Dup", 100, HILL_DUPLICATE);
  std::vector<std::string> lines;
  vt::StderrCapture capture;
  Hill *chosen = choose(
      &none.list,
      [](Fl_Search_Chooser *c) {
        EXPECT_EQ(c->w(), 320);
        EXPECT_EQ(c->h(), 320);
        EXPECT_EQ(c->sb->x(), 10);
        EXPECT_EQ(c->sb->y(), 10);
        EXPECT_EQ(c->sb->w(), 310);
        EXPECT_EQ(c->sb->h(), 210);
        EXPECT_EQ(c->sb->type(), FL_HOLD_BROWSER);
        Fl_Widget *in = Fl::focus();
        ASSERT_NE(in, nullptr);
        EXPECT_STREQ(in->label(), "Search");
        EXPECT_EQ(in->x(), 60);
        EXPECT_EQ(in->y(), 230);
        vt::type(c, "x");
        vt::key(c, FL_Enter);
      },
      &lines);
  EXPECT_EQ(chosen, nullptr);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(capture.text(), ""); // an empty list is searched without complaint
  // Without a title the chooser is "Choose"; choose_hill's default is "Choose Hill".
  Fl_Search_Chooser untitled(nullptr);
  EXPECT_STREQ(untitled.label(), "Choose");
}

TEST(ChooseHillLine, TextOfALine) {
  struct Row {
    const char *name;
    double height;
    double distance;
    const char *expected;
  } rows[] = {{"Peak", 2999.9, NAN, "Peak (2999m)"},
              {"Low", -0.5, NAN, "Low (0m)"},
              {"Deep", -12.7, NAN, "Deep (-12m)"},
              {"@Sign & Co/x_y", 1, NAN, "@Sign & Co/x_y (1m)"},
              {"Olperer", 3476, 12349.9, "Olperer (3476m, 12.3 km)"},
              {"Near", 100, 50, "Near (100m, 0.1 km)"},
              {"Far", 100, 123456789, "Far (100m, 123456.8 km)"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Hill m(row.name, 0, 0, row.height);
    char buf[256];
    hill_line_text(&m, buf, sizeof(buf), row.distance);
    EXPECT_STREQ(buf, row.expected);
  }
  std::string longname(400, 'x');
  Hill m(longname.c_str(), 0, 0, 1);
  char buf[256];
  hill_line_text(&m, buf, sizeof(buf));
  EXPECT_EQ(std::string(buf), std::string(255, 'x')); // cut at 255 characters
}

} // namespace
