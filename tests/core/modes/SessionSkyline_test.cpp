// The session's orientation of a picture as it opens (a worker on a copy, the result taken on
// the calling thread, cancelled by the next picture) and Accept Skyline Peaks' rule, on the
// bundled demo: its picture, terrain and truth file, and the shipped data file.

#include <gtest/gtest.h>

#include "Session.h"
#include "TruthFile.h"

#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

const std::string demo = std::string(VARDEL_SOURCE_DIR) + "/data/demo/";

std::atomic<int> hook_calls{0};
void count_hook(void *) { hook_calls++; }

// RMS (pixels) of the visible truth peaks' positions against where the session's panorama
// puts the same hills now; `n` the peaks compared. A peak counts when the panorama shows it
// unhidden inside the picture.
double label_rms(Session &s, const Truth &truth, int *n) {
  double sum = 0;
  *n = 0;
  Hills *vis = s.picture().visible_hills();
  for (const TruthPeak &t : truth.peaks)
    for (int i = 0; i < vis->get_num(); i++) {
      const Hill *m = vis->get(i);
      if (!m->name || t.name != m->name || hill_hidden(m) || std::fabs(m->x) > 0.5 * truth.width ||
          std::fabs(m->y) > 0.5 * truth.height)
        continue;
      sum += std::pow(m->x - t.x, 2) + std::pow(m->y - t.y, 2);
      ++*n;
      break;
    }
  return *n ? std::sqrt(sum / *n) : NAN;
}

class DemoSession : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(read_truth((demo + "demo.truth").c_str(), &truth), 0);
    ASSERT_EQ(session.load_data((std::string(VARDEL_SOURCE_DIR) + "/data/vardel.dat").c_str()), 0);
    ASSERT_EQ(session.load_image((demo + "demo.jpg").c_str()), 0);
    hook_calls = 0;
  }
  Truth truth;
  Session session;
};

// demo.jpg has a position and no record: with the terrain it is oriented on the worker, the
// result applied only when taken, and one undo after the caller records it takes it back.
TEST_F(DemoSession, OpensOrientedOnAWorkerAndOneUndoTakesItBack) {
  EXPECT_EQ(session.orient_on_open(count_hook, nullptr), Session::OpenOrientation::no_terrain);
  EXPECT_EQ(session.open_orientation_note(),
            "Turn the dial to the view, or load a terrain and press Orient.");
  ASSERT_EQ(session.load_terrain((demo + "demo-terrain.tif").c_str()), 0);
  const double before = session.picture().panorama()->get_direction();
  ASSERT_EQ(session.orient_on_open(count_hook, nullptr), Session::OpenOrientation::running);
  EXPECT_EQ(session.open_orientation_note(), "Orienting from the skyline…");
  // Nothing changes on this thread before the result is taken.
  EXPECT_EQ(session.picture().panorama()->get_direction(), before);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (session.take_open_orientation() == Session::OpenOrientation::running &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(session.open_orientation(), Session::OpenOrientation::oriented)
      << session.open_orientation_note();
  EXPECT_EQ(hook_calls.load(), 1);
  // Within a degree of the rendered camera (62°, −1.5°).
  EXPECT_NEAR(session.picture().panorama()->get_direction(), truth.direction, 1.0);
  EXPECT_NEAR(session.picture().panorama()->get_nick_angle(), truth.nick, 1.0);
  EXPECT_EQ(session.open_orientation_note().rfind("Oriented from the skyline: direction", 0), 0u);
  session.record("", "", false);
  EXPECT_EQ(session.history().size(), 2u);
  ASSERT_NE(session.step(true), nullptr);
  EXPECT_EQ(session.picture().panorama()->get_direction(), before);
}

// Another picture while the worker runs cancels it: its thread is joined and nothing of it
// reaches the new picture; a picture with a record is never oriented.
TEST_F(DemoSession, AnotherPictureCancelsAndARecordIsNeverReoriented) {
  ASSERT_EQ(session.load_terrain((demo + "demo-terrain.tif").c_str()), 0);
  ASSERT_EQ(session.orient_on_open(count_hook, nullptr), Session::OpenOrientation::running);
  ASSERT_EQ(session.load_image((demo + "demo-left.jpg").c_str()), 0);
  EXPECT_EQ(session.open_orientation(), Session::OpenOrientation::none);
  EXPECT_EQ(session.take_open_orientation(), Session::OpenOrientation::none);
  EXPECT_NEAR(session.picture().panorama()->get_direction(), 40.0, 1e-6); // its record's
  EXPECT_EQ(session.orient_on_open(count_hook, nullptr), Session::OpenOrientation::none);
  EXPECT_EQ(session.open_orientation_note(), "");
  // A dial turned while the orientation runs wins: its direction stays, the result is dropped.
  Session turned;
  ASSERT_EQ(turned.load_image((demo + "demo.jpg").c_str()), 0);
  ASSERT_EQ(turned.load_terrain((demo + "demo-terrain.tif").c_str()), 0);
  ASSERT_EQ(turned.orient_on_open(count_hook, nullptr), Session::OpenOrientation::running);
  turned.set_direction(123.0);
  EXPECT_EQ(turned.wait_open_orientation(), Session::OpenOrientation::none);
  EXPECT_NEAR(turned.picture().panorama()->get_direction(), 123.0, 1e-9);
  // A session destroyed while its worker runs joins it.
  Session other;
  ASSERT_EQ(other.load_image((demo + "demo.jpg").c_str()), 0);
  ASSERT_EQ(other.load_terrain((demo + "demo-terrain.tif").c_str()), 0);
  EXPECT_EQ(other.orient_on_open(count_hook, nullptr), Session::OpenOrientation::running);
}

// Accept Skyline Peaks after the orientation takes only sure peaks (alone on a tip within
// 4 px), fits the camera to them and leaves the labels no worse against the truth: at most
// 0.5 px more RMS. The orientation's own labels are off by a few pixels; a fit from correctly
// identified tips is at least as good, and 0.5 px covers the tips' rounding by the rendered
// skyline's anti-aliasing (a pixel's fraction per summit) without hiding a wrong hill, which
// moves the RMS by several pixels.
TEST_F(DemoSession, AcceptedPeaksLeaveTheLabelsNoWorse) {
  ASSERT_EQ(session.load_terrain((demo + "demo-terrain.tif").c_str()), 0);
  const OrientResult r = session.orient_from_skyline();
  ASSERT_TRUE(r.ok) << r.reason;
  int n_before = 0, n_after = 0;
  const double before = label_rms(session, truth, &n_before);
  ASSERT_GE(n_before, 10);
  const Session::Accepted a = session.accept_skyline_peaks(r.skyline);
  ASSERT_FALSE(a.accepted.empty());
  EXPECT_EQ(a.calibrated, 0) << session.picture().panorama()->get_calibration_report().text();
  const double after = label_rms(session, truth, &n_after);
  EXPECT_LE(after, before + 0.5) << "before " << before << " px (" << n_before << "), after "
                                 << after << " px (" << n_after << ")";
  // Every accepted peak that stayed is placed within 4 px of its true summit.
  const SkylineTipRule rule;
  for (const TruthPeak &t : truth.peaks)
    for (int i = 0; i < session.picture().known()->get_num(); i++) {
      const Hill *m = session.picture().known()->get(i);
      if (m->name && t.name == m->name) {
        SCOPED_TRACE(t.name);
        EXPECT_LE(std::hypot(m->placed_x - t.x, m->placed_y - t.y), 2 * rule.tip_px);
      }
    }
}

} // namespace
