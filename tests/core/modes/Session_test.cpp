// Session: what each operation tells the view, the history it starts and records, and undo
// and redo through it, on a real JPEG with the shipped data.

#include <gtest/gtest.h>

#include "Session.h"

#include "PictureSupport.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A view that notes what it was told, in order.
struct Told : Session::Listener {
  std::vector<std::string> said;
  void picture_loaded() override { said.push_back("loaded"); }
  void hills_moved() override { said.push_back("moved"); }
  void redraw_needed() override { said.push_back("redraw"); }
  void track_replacing() override { said.push_back("track"); }
  std::vector<std::string> take() {
    std::vector<std::string> s;
    s.swap(said);
    return s;
  }
};

using Said = std::vector<std::string>;

class SessionOps : public ::testing::Test {
protected:
  void SetUp() override {
    picture = dir.file("p.jpg");
    vt::write_jpeg(picture, 200, 100, [](int, int) { return 0x406080u; });
    session.set_listener(&told);
  }
  void TearDown() override { session.set_listener(nullptr); }
  vt::TempDir dir;
  std::string picture;
  Session session;
  Told told;
};

TEST_F(SessionOps, LoadTellsTheViewAndStartsTheHistoryOnlyWhenItLoaded) {
  vt::write_file(dir.file("broken.jpg"), "no jpeg");
  {
    vt::StderrCapture err;
    EXPECT_EQ(session.load_image(dir.file("broken.jpg").c_str()), 1);
  }
  EXPECT_EQ(told.take(), Said{});
  EXPECT_FALSE(session.picture().loaded());
  EXPECT_EQ(session.history().size(), 0u);

  ASSERT_EQ(session.load_image(picture.c_str()), 0);
  EXPECT_EQ(told.take(), Said{"loaded"});
  EXPECT_EQ(session.history().size(), 1u);
  EXPECT_FALSE(session.history().modified());
  EXPECT_FALSE(session.height_from_terrain());
  // Refused for its size (more bytes than allowed): the loaded picture stays.
  {
    vt::StderrCapture err;
    EXPECT_EQ(session.load_image(picture.c_str(), 200 * 100 * 3 - 1), 1);
  }
  EXPECT_EQ(told.take(), Said{});
  EXPECT_EQ(session.picture().width(), 200);
}

TEST_F(SessionOps, EachOperationTellsTheViewWhatToDrawAgain) {
  // Without a picture the focal length has no width to scale with: nothing changes.
  const double scale = session.picture().panorama()->get_scale();
  session.set_focal_length_35mm(50);
  EXPECT_EQ(told.take(), Said{});
  EXPECT_EQ(session.picture().panorama()->get_scale(), scale);

  ASSERT_EQ(session.load_image(picture.c_str()), 0);
  told.take();
  vt::write_file(dir.file("track.dat"), "46.50,8.0,1500\n46.51,8.01,1600\n");
  const struct {
    const char *what;
    std::function<void(Session &)> op;
    Said said;
  } rows[] = {
      {"direction", [](Session &s) { s.set_direction(120); }, {"moved"}},
      {"nick", [](Session &s) { s.set_nick_angle(-2); }, {"moved"}},
      {"tilt", [](Session &s) { s.set_tilt_angle(1); }, {"moved"}},
      {"focal length", [](Session &s) { s.set_focal_length_35mm(50); }, {"moved"}},
      {"visibility", [](Session &s) { s.set_height_dist_ratio(0.05); }, {"moved"}},
      {"latitude", [](Session &s) { s.set_view_lat(46.5); }, {"moved"}},
      {"longitude", [](Session &s) { s.set_view_long(8.0); }, {"moved"}},
      {"height", [](Session &s) { s.set_view_height(1200); }, {"moved"}},
      {"projection",
       [](Session &s) { s.set_projection(Camera::PROJECTION_CYLINDRICAL); },
       {"moved"}},
      // The distortion moves no label: a redraw alone.
      {"distortion", [](Session &s) { s.set_distortion_params(0.1, 0, 0); }, {"redraw"}},
      // The view forgets a focused track point before the old points are destroyed.
      {"track",
       [this](Session &s) { EXPECT_EQ(s.load_track(dir.file("track.dat").c_str()), 0); },
       {"track", "redraw"}},
      {"data",
       [](Session &s) {
         EXPECT_EQ(s.load_data((std::string(VARDEL_SOURCE_DIR) + "/data/vardel.dat").c_str()), 0);
       },
       {"moved"}},
      {"unknown viewpoint",
       [](Session &s) { EXPECT_EQ(s.set_viewpoint("No Such Hill"), 1); },
       {"moved"}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    row.op(session);
    EXPECT_EQ(told.take(), row.said);
  }
  EXPECT_NEAR(session.picture().get_focal_length_35mm(), 50.0, 1e-12);
  ASSERT_NE(session.picture().track(), nullptr);
  EXPECT_EQ(session.picture().track()->get_num(), 2);
}

TEST_F(SessionOps, RecordUndoAndRedoWithTheReport) {
  ASSERT_EQ(session.load_image(picture.c_str()), 0);
  // A picture's own values of the command line are part of the loaded state.
  session.set_distortion_params(0.01, 0, 0);
  session.restart_history();
  EXPECT_FALSE(session.history().modified());
  told.take();

  session.set_nick_angle(-3);
  session.record("", "Calibration done.\n", false);
  EXPECT_TRUE(session.history().modified());
  // The steps of one drag are one edit; a failed fit's report goes with its state.
  session.set_direction(10);
  session.record("direction", "", true);
  session.set_direction(11);
  session.record("direction", "", true);
  EXPECT_EQ(session.history().size(), 3u);
  told.take();

  std::string changes;
  const PictureState *s = session.step(true, &changes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(changes, "direction"); // what the undone edit had done
  EXPECT_EQ(s->report, "Calibration done.\n");
  EXPECT_FALSE(s->report_failed);
  EXPECT_EQ(told.take(), Said{"moved"});
  ASSERT_NE(s = session.step(true, &changes), nullptr);
  EXPECT_EQ(changes, "nick");
  EXPECT_DOUBLE_EQ(session.picture().panorama()->get_nick_angle(), 0.0);
  EXPECT_FALSE(session.history().modified());
  EXPECT_EQ(session.step(true, &changes), nullptr); // nothing left: nothing told
  EXPECT_EQ(told.take(), Said{"moved"});

  ASSERT_NE(s = session.step(false, &changes), nullptr);
  EXPECT_EQ(changes, "nick"); // what the edit done again does
  ASSERT_NE(s = session.step(false), nullptr);
  EXPECT_TRUE(s->report_failed);
  EXPECT_DOUBLE_EQ(session.picture().panorama()->get_direction(), 11.0);
  EXPECT_EQ(session.step(false), nullptr);
}

TEST(SessionWithoutPicture, RecordsNothing) {
  Session session;
  session.set_direction(30);
  session.record("", "report", false);
  EXPECT_EQ(session.history().size(), 0u);
  EXPECT_EQ(session.step(true), nullptr);
  EXPECT_EQ(session.step(false), nullptr);
}

} // namespace
