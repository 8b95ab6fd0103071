// EditHistory and PictureState: the states of a picture taken and given back (camera, known
// hills with their placements, the user's hidden flag), undo and redo, merged slider steps and
// whether the picture differs from the saved state.

#include <gtest/gtest.h>

#include "EditHistory.h"
#include "Picture.h"

#include "PictureSupport.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// A 200 × 100 picture with the shipped data, seen from a named viewpoint.
class History : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string path = dir.file("p.jpg");
    vt::write_jpeg(path, 200, 100, [](int, int) { return 0x406080u; });
    ASSERT_EQ(pic.load_data((std::string(VARDEL_SOURCE_DIR) + "/data/vardel.dat").c_str()), 0);
    ASSERT_EQ(pic.load_image(path.c_str()), 0);
    pic.panorama()->set_direction(60);
    a = pic.panorama()->get_hills()->get(10);
    b = pic.panorama()->get_hills()->get(20);
  }
  vt::TempDir dir;
  Picture pic;
  Hill *a = nullptr, *b = nullptr;
};

TEST_F(History, UndoAndRedoRoundTripEveryKindOfEdit) {
  EditHistory h;
  h.reset(PictureState::of(pic));
  EXPECT_FALSE(h.modified());
  EXPECT_FALSE(h.can_undo());
  const PictureState loaded = PictureState::of(pic);

  // One edit of each kind, each recorded as its own step.
  pic.panorama()->set_nick_angle(-2.5);
  EXPECT_EQ(h.record(PictureState::of(pic)), 1);
  pic.make_known(a);
  a->placed_x = 12.25;
  a->placed_y = -3.5;
  h.record(PictureState::of(pic));
  set_user_hidden(b, true);
  h.record(PictureState::of(pic));
  pic.panorama()->set_projection(Camera::PROJECTION_CYLINDRICAL);
  pic.panorama()->set_distortion_params(0.1, 0.2, 0.3);
  h.record(PictureState::of(pic));
  const PictureState last = PictureState::of(pic);
  EXPECT_TRUE(h.modified());
  EXPECT_EQ(h.size(), 5u);
  // Recording the same state again adds nothing.
  EXPECT_EQ(h.record(PictureState::of(pic)), 0);

  // All the way back: the loaded state in every part.
  for (int i = 0; i < 4; i++) {
    const PictureState *s = h.undo();
    ASSERT_NE(s, nullptr);
    s->apply_to(pic);
  }
  EXPECT_EQ(h.undo(), nullptr);
  EXPECT_TRUE(PictureState::of(pic) == loaded);
  EXPECT_FALSE(h.modified());
  EXPECT_EQ(pic.known()->get_num(), 0);
  EXPECT_TRUE(std::isnan(a->placed_x));
  EXPECT_FALSE(b->flags & HILL_USER_HIDDEN);
  EXPECT_EQ(pic.panorama()->parms.a_nick, loaded.camera.view.a_nick);

  // And forward again.
  for (int i = 0; i < 4; i++)
    h.redo()->apply_to(pic);
  EXPECT_EQ(h.redo(), nullptr);
  EXPECT_TRUE(PictureState::of(pic) == last);
  EXPECT_EQ(pic.known()->get_num(), 1);
  EXPECT_DOUBLE_EQ(a->placed_x, 12.25);
  EXPECT_TRUE(b->flags & HILL_USER_HIDDEN);
  EXPECT_EQ(pic.panorama()->get_projection(), Camera::PROJECTION_CYLINDRICAL);

  // A new edit after an undo drops the redo states.
  h.undo()->apply_to(pic);
  pic.panorama()->set_tilt_angle(1.5);
  h.record(PictureState::of(pic));
  EXPECT_FALSE(h.can_redo());
}

TEST_F(History, MergedStepsAndTheSavedState) {
  EditHistory h;
  h.reset(PictureState::of(pic));
  // The steps of one drag are one edit; a new key or close_step starts another.
  for (double d : {61.0, 62.0, 63.0}) {
    pic.panorama()->set_direction(d);
    h.record(PictureState::of(pic), "direction");
  }
  EXPECT_EQ(h.size(), 2u);
  h.close_step();
  pic.panorama()->set_direction(64);
  h.record(PictureState::of(pic), "direction");
  EXPECT_EQ(h.size(), 3u);

  // Saved, then changed and changed back: not modified; the saved state is never merged away.
  h.mark_saved();
  EXPECT_FALSE(h.modified());
  pic.panorama()->set_direction(65);
  h.record(PictureState::of(pic), "direction");
  EXPECT_EQ(h.size(), 4u);
  EXPECT_TRUE(h.modified());
  h.undo()->apply_to(pic);
  EXPECT_FALSE(h.modified());
  // Undone past the saved state and a new edit made: the saved state is gone.
  h.undo()->apply_to(pic);
  pic.panorama()->set_direction(70);
  h.record(PictureState::of(pic));
  EXPECT_TRUE(h.modified());
}

TEST_F(History, TheUsersHiddenFlagSurvivesTheHiddenTest) {
  set_user_hidden(a, true);
  // Every stage of the pipeline runs again; the hidden test clears only its own bit.
  pic.panorama()->set_height_dist_ratio(0.01);
  pic.panorama()->set_projection(Camera::PROJECTION_CYLINDRICAL);
  pic.panorama()->set_view_height(pic.panorama()->get_view_height() + 10);
  EXPECT_TRUE(a->flags & HILL_USER_HIDDEN);
  EXPECT_TRUE(hill_hidden(a));
  set_user_hidden(a, false);
  EXPECT_FALSE(hill_hidden(a));
}

// What a state has that the one before had not, in words: each kind of edit alone, several at
// once, and the count beyond three hills of a kind. The report goes with a state but is no
// difference.
TEST_F(History, ChangesInWords) {
  const PictureState base = PictureState::of(pic);
  struct Row {
    std::string expected;
    std::function<void(PictureState &)> edit;
  } rows[] = {
      {"", [](PictureState &s) { s.report = "Fitted: direction"; }},
      {"direction, nick",
       [](PictureState &s) { s.camera.view.a_direction += 0.01, s.camera.view.a_nick -= 0.01; }},
      {"position", [](PictureState &s) { s.camera.height = 1500; }},
      {"viewpoint", [](PictureState &s) { s.viewpoint = "Elsewhere", s.camera.lat += 1; }},
      {"tilt, focal length, projection, distortion",
       [](PictureState &s) {
         s.camera.view.a_tilt = 0.03, s.camera.view.scale *= 1.5;
         s.camera.projection = Camera::PROJECTION_CYLINDRICAL, s.camera.view.k1 = 0.1;
       }},
      {a->name + std::string(" made known"),
       [this](PictureState &s) {
         s.known.push_back({a, 1, 2, true});
       }},
      {b->name + std::string(" hidden"), [this](PictureState &s) { s.user_hidden.push_back(b); }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expected);
    PictureState now = base;
    row.edit(now);
    EXPECT_EQ(now.changes_from(base), row.expected);
  }
  // Moved, made unknown and shown again, seen from the other side.
  PictureState with = base;
  with.known.push_back({a, 1, 2, false});
  with.user_hidden.push_back(b);
  PictureState moved = with;
  moved.known[0].x = 5;
  EXPECT_EQ(moved.changes_from(with), a->name + std::string(" moved"));
  EXPECT_EQ(base.changes_from(with),
            a->name + std::string(" made unknown, ") + b->name + " shown again");
  // Five hills made known: three by name, then the rest counted.
  Hills *all = pic.panorama()->get_hills();
  ASSERT_GE(all->get_num(), 5);
  PictureState five = base;
  std::string named;
  for (int i = 0; i < 5; i++) {
    five.known.push_back({all->get(i), 0, 0, false});
    if (i < 3)
      named += std::string(all->get(i)->name) + " made known, ";
  }
  EXPECT_EQ(five.changes_from(base), named + "and 2 more made known");
}

} // namespace
