// Fl_Search_Browser, Fl_Search_Chooser and choose_hill: the prefix bisection, typing into the
// search field, Up and Down from the field, Enter, Escape and the close button, and what the
// chooser lists. Keys are synthesized and sent through Fl::handle while choose_hill waits.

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

TEST(SearchBrowser, PrefixTable) {
  Fl_Search_Browser b(0, 0, 200, 200);
  b.add("Alpha (1m)");
  b.add("alpine (2m)");
  b.add("Beta (3m)");
  // Lines in ascending case-folded order; expected line numbers read off the three lines.
  struct Row {
    const char *prefix;
    int line;
  } rows[] = {{"al", 1}, {"AL", 1}, {"alpi", 2}, {"alpine (2m)", 2},
              {"b", 3},  {"", 1},   {"c", -1},   {"alpine (2m) and more", -1},
              {"0", -1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.prefix);
    EXPECT_EQ(b.find_prefix(row.prefix, 1, b.size()), row.line);
  }
  // Searching selects the line found; a miss keeps the selection.
  EXPECT_EQ(b.find_prefix("alpi"), 0);
  EXPECT_EQ(b.value(), 2);
  EXPECT_EQ(b.find_prefix("c"), 1);
  EXPECT_EQ(b.value(), 2);
  EXPECT_EQ(b.find_prefix("b"), 0);
  EXPECT_EQ(b.value(), 3);
  EXPECT_EQ(b.find_prefix(""), 0);
  EXPECT_EQ(b.value(), 1);
}

TEST(SearchBrowser, FirstOfManyMatchesAndInvalidRanges) {
  Fl_Search_Browser b(0, 0, 200, 200);
  const char *names[] = {"Aa", "Ab", "Ba", "Bb", "Bc", "Bd", "Be", "Bf", "C", "D"};
  for (const char *n : names)
    b.add(n);
  EXPECT_EQ(b.find_prefix("b", 1, b.size()), 3); // the first of six, not any
  EXPECT_EQ(b.find_prefix("d", 1, b.size()), 10);
  EXPECT_EQ(b.find_prefix("a", 1, b.size()), 1);

  vt::StderrCapture capture;
  EXPECT_EQ(b.find_prefix("a", 0, 11), -1);
  EXPECT_EQ(b.find_prefix("a", 5, 4), -1);
  Fl_Search_Browser empty(0, 0, 10, 10);
  EXPECT_EQ(empty.find_prefix("a"), 1);
  EXPECT_EQ(capture.text(),
            "Invalid search range 0 11\nInvalid search range 5 4\nInvalid search range 1 0\n");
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
  // A prefix that matches nothing keeps the selection: "b" then "c" still gives Beta.
  EXPECT_EQ(choose(&hills.list,
                   [](Fl_Search_Chooser *c) {
                     vt::type(c, "b");
                     vt::key(c, FL_BackSpace);
                     vt::type(c, "bc");
                     vt::key(c, FL_Enter);
                   }),
            beta);
}

TEST_F(Choose, ClearingSelectsTheFirstLineAndArrowsMove) {
  EXPECT_EQ(choose(&hills.list,
                   [](Fl_Search_Chooser *c) {
                     vt::type(c, "b");
                     vt::key(c, FL_BackSpace); // the field is empty again: line 1
                     vt::key(c, FL_Enter);
                   }),
            alpha);
  // Up and Down move the selection while the keys go to the search field.
  EXPECT_EQ(choose(&hills.list,
                   [](Fl_Search_Chooser *c) {
                     vt::type(c, "alpi");
                     vt::key(c, FL_Down);
                     vt::key(c, FL_Down);
                     vt::key(c, FL_Up);
                     EXPECT_EQ(c->sb->value(), 3);
                     EXPECT_STREQ(static_cast<Fl_Input *>(Fl::focus())->value(), "alpi");
                     c->ok_cb(nullptr, c);
                   }),
            beta);
}

TEST_F(Choose, EscapeCloseAndCancelChooseNothing) {
  auto select_then = [](std::function<void(Fl_Search_Chooser *)> end) {
    return [end](Fl_Search_Chooser *c) {
      vt::type(c, "b");
      ASSERT_EQ(c->sb->value(), 3);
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
  EXPECT_EQ(capture.text(), "Invalid search range 1 0\n");
  // Without a title the chooser is "Choose"; choose_hill's default is "Choose Hill".
  Fl_Search_Chooser untitled(nullptr);
  EXPECT_STREQ(untitled.label(), "Choose");
}

TEST(ChooseHillLine, TextOfALine) {
  struct Row {
    const char *name;
    double height;
    const char *expected;
  } rows[] = {{"Peak", 2999.9, "Peak (2999m)"},
              {"Low", -0.5, "Low (0m)"},
              {"Deep", -12.7, "Deep (-12m)"},
              {"@Sign & Co/x_y", 1, "@Sign & Co/x_y (1m)"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Hill m(row.name, 0, 0, row.height);
    char buf[256];
    hill_line_text(&m, buf, sizeof(buf));
    EXPECT_STREQ(buf, row.expected);
  }
  std::string longname(400, 'x');
  Hill m(longname.c_str(), 0, 0, 1);
  char buf[256];
  hill_line_text(&m, buf, sizeof(buf));
  EXPECT_EQ(std::string(buf), std::string(255, 'x')); // cut at 255 characters
}

} // namespace
