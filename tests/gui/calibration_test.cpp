// The whole calibration in the real program, driven with xdotool on a virtual X server: a
// picture rendered through a known camera is opened through the menu's shortcut, the viewpoint
// is chosen by typing into the chooser, hills are made known with the middle button and
// dragged onto their true peaks (one is placed with Find Peak), "comp" fits the camera, and
// the saved picture's record must be the camera the picture was rendered with.

#include "Angles.h"
#include "ImageMetaData.h"
#include "Panorama.h"
#include "TruthFile.h"
#include "ViewTransform.h"

#include "GuiDriver.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const double deg = angles::pi / 180.0;

// Angle difference in degrees, wrapped into (-180, 180].
double angle_diff(double a, double b) {
  double d = fmod(a - b, 360.0);
  if (d > 180)
    d -= 360;
  if (d <= -180)
    d += 360;
  return d;
}

TEST(Calibration, FromLoadImageToSaveImageInRealWindows) {
  vt::TempDir dir;
  const std::string data = std::string(VARDEL_SOURCE_DIR) + "/data/vardel.dat";
  const std::string picture = dir.file("scene.jpg");
  // The true camera: the Fluchtkogel looking toward the Wildspitze, 800 × 533 pixels.
  vt::RunResult r =
      vt::run(VARDEL_RENDER_BINARY,
              {"-o", picture, "-d", data, "-v", "Fluchtkogel", "--direction", "62", "--nick",
               "-1.5", "--tilt", "0.4", "--focal35", "35", "--size", "800x533", "--no-exif"});
  ASSERT_EQ(r.status, 0) << r.err;
  Truth truth;
  ASSERT_EQ(read_truth(dir.file("scene.truth").c_str(), &truth), 0);

  // The picture carries a rough earlier guess of the camera and no position, so the user
  // must choose the viewpoint; the hills then stand near, not on, their peaks.
  const double guess_dir = 63.5, guess_nick = -1.1, guess_tilt = 0.1, guess_f35 = 37.0;
  char rec[512];
  snprintf(rec, sizeof(rec),
           "vardel: longitude nan, latitude nan, height nan, direction %f, nick %f, tilt %f, "
           "focal_length_35mm %f, projection type 0, k0 0.000000, k1 0.000000, x0 0.000000",
           guess_dir, guess_nick, guess_tilt, guess_f35);
  vt::set_comment(picture, rec);

  // Where the program will draw the hills before the calibration: a panorama with the same
  // data, viewpoint and guessed camera.
  Panorama guess;
  ASSERT_EQ(guess.load_data(data.c_str()), 0);
  ASSERT_EQ(guess.set_viewpoint("Fluchtkogel"), 0);
  guess.set_projection(Camera::PROJECTION_RECTILINEAR);
  guess.set_direction(guess_dir);
  guess.set_nick_angle(guess_nick);
  guess.set_tilt_angle(guess_tilt);
  guess.set_scale(800 * guess_f35 / 35.0);
  guess.set_distortion_params(0, 0, 0);
  Hills *visible = guess.get_visible_hills();

  // Peaks to place: with a plain ASCII name that no other entry has (typed into the chooser)
  // and with no other hill's pick box near their guessed place.
  struct Pick {
    std::string name;
    int gx, gy; // where the program draws it before the calibration (window pixels)
    int tx, ty; // its true peak in the picture
  };
  std::vector<Pick> candidates;
  for (const TruthPeak &p : truth.peaks) {
    bool plain = true;
    for (char c : p.name)
      plain = plain && (isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-');
    if (!plain)
      continue;
    const Hill *m = nullptr;
    int same_name = 0;
    for (int i = 0; i < guess.get_hills()->get_num(); i++)
      if (p.name == guess.get_hills()->get(i)->name)
        same_name++;
    for (int i = 0; i < visible->get_num(); i++)
      if (p.name == visible->get(i)->name)
        m = visible->get(i);
    if (!m || same_name != 1)
      continue;
    Pick k{p.name, 400 + static_cast<int>(nearbyint(m->x)),
           static_cast<int>(nearbyint(266.5 + m->y)), 400 + static_cast<int>(nearbyint(p.x)),
           static_cast<int>(nearbyint(266.5 + p.y))};
    bool clear = k.gx > 15 && k.gx < 785 && k.gy > 30 && k.gy < 520 && k.tx > 15 && k.tx < 785;
    for (int i = 0; i < visible->get_num() && clear; i++) {
      const Hill *o = visible->get(i);
      if (o != m && fabs(400 + o->x - k.gx) < 5 && fabs(266.5 + o->y - k.gy) < 5)
        clear = false;
    }
    if (!clear)
      continue;
    candidates.push_back(k);
  }
  ASSERT_GE(candidates.size(), 3u);
  // Three known hills, so that the fit is of the four camera parameters alone (the true
  // camera has no lens distortion): the two outermost for the middle button and the drag, and
  // for Find Peak the one farthest above or below the line through them.
  std::vector<Pick> drag = {candidates.front(), candidates.back()};
  Pick find = candidates[1];
  auto off_line = [&](const Pick &k) {
    double t = double(k.tx - drag[0].tx) / (drag[1].tx - drag[0].tx);
    return fabs(k.ty - (drag[0].ty + t * (drag[1].ty - drag[0].ty)));
  };
  for (size_t i = 1; i + 1 < candidates.size(); i++)
    if (off_line(candidates[i]) > off_line(find))
      find = candidates[i];
  ASSERT_GT(off_line(find), 20.0);
  for (const Pick &d : drag)
    ASSERT_NE(d.name, find.name);

  // Start without a picture: the picture window is titled with the program's name, the
  // control window apart. On the virtual screen of 1280 × 1024 (no window manager: the work
  // area is the whole screen) the control window keeps its width of 440 at the right edge and
  // the picture window takes the rest: 1280 − 440 − 2 · 16 px of frames and gap wide; both are
  // 1024 − 30 − 2 · 6 px high.
  prepare_home(dir);
  Program vardel({"-d", data}, dir.path());
  const std::string view = window("vardel"), control = window("vardel controls");
  ASSERT_EQ(size_of(control), std::make_pair(440, 982));
  const std::pair<int, int> view_size = size_of(view);
  ASSERT_EQ(view_size, std::make_pair(808, 982));
  // The picture is shown whole at 1:1 (it fits), centred in the view above the status line
  // of 22 px: a window pixel is the picture pixel moved by the view's origin.
  ViewTransform fitted_view;
  fitted_view.set_sizes(800, 533, view_size.first, view_size.second - 22);
  fitted_view.fit();
  ASSERT_EQ(fitted_view.scale(), 1.0);
  const int ox = static_cast<int>(fitted_view.origin_x()),
            oy = static_cast<int>(fitted_view.origin_y());
  ASSERT_EQ(ox, fitted_view.origin_x());
  ASSERT_EQ(oy, fitted_view.origin_y());
  for (Pick *k : {&drag[0], &drag[1], &find}) {
    k->gx += ox;
    k->tx += ox;
    k->gy += oy;
    k->ty += oy;
  }

  // Escape closes neither window.
  focus(view);
  xdo({"key", "Escape"});
  focus(control);
  xdo({"key", "Escape"});

  // File/Load Image through its shortcut.
  xdo({"key", "ctrl+o"});
  choose_file(vardel, "Open File\\?", "scene.jpg");
  // The picture window takes the picture's name (without its folder) as its title.
  EXPECT_EQ(window("scene\\.jpg .* vardel"), view);
  ASSERT_TRUE(vardel.running());
  EXPECT_TRUE(shown("vardel controls"));

  // File/Choose Viewpoint, by typing the beginning of the name.
  focus(control);
  xdo({"key", "ctrl+v"});
  focus(window("Choose Viewpoint"));
  vardel.wait_idle();
  xdo({"type", "--delay", "5", "fluchtk"});
  xdo({"key", "Return"});
  vardel.wait_idle();

  // Middle button on each guessed peak: the hill becomes known; then a left drag onto its
  // true peak.
  for (const Pick &d : drag) {
    SCOPED_TRACE(d.name);
    xdo({"mousemove", "--window", view, std::to_string(d.gx), std::to_string(d.gy)});
    xdo({"click", "2"});
    xdo({"mousedown", "1"});
    xdo({"mousemove", "--window", view, std::to_string((d.gx + d.tx) / 2),
         std::to_string((d.gy + d.ty) / 2)});
    xdo({"mousemove", "--window", view, std::to_string(d.tx), std::to_string(d.ty)});
    xdo({"mouseup", "1"});
  }
  // Find Peak from the pop-up menu at the true peak of one more hill: press the right button
  // there, move onto the menu's first item (the menu opens with its corner at the pointer)
  // and release. Pressing, moving and releasing reach the menu in this order however slowly
  // the program runs.
  xdo({"mousemove", "--window", view, std::to_string(find.tx), std::to_string(find.ty)});
  xdo({"mousedown", "3"});
  xdo({"mousemove", "--window", view, std::to_string(find.tx + 25), std::to_string(find.ty + 12)});
  xdo({"mouseup", "3"});
  focus(window("Find Peak"));
  vardel.wait_idle();
  // The name alone: the list keeps the names that contain it, and the one beginning with it
  // (the name is unique among the hills near the viewpoint) is selected.
  xdo({"type", "--delay", "5", find.name});
  xdo({"key", "Return"});
  vardel.wait_idle();

  vardel.wait_idle();
  shot("placed");
  // "comp", then File/Save Image.
  xdo({"mousemove", "--window", control, "330", "290"});
  xdo({"click", "1"});
  vardel.wait_idle();
  shot("calibrated");
  // Saved onto the picture itself: File/Save Image asks once before it replaces the original
  // (the question, titled with the program's name), and Return replaces it.
  const vt::Pixels pixels = vt::decode_jpeg(picture);
  focus(control);
  xdo({"key", "ctrl+s"});
  focus(window("vardel"));
  vardel.wait_idle();
  xdo({"key", "Return"});
  ASSERT_TRUE(wait_for([&] { return vt::comment_of(picture) != rec; }))
      << "the picture was not saved with a new record within 60 s";
  // File/Quit ends the program with status 0.
  focus(control);
  xdo({"key", "ctrl+q"});
  EXPECT_EQ(vardel.wait(), 0) << "the program did not end with status 0 within 60 s";

  // The saved record is the true camera. The peaks were placed on whole pixels, up to half a
  // pixel off their true places: at a scale of 800 px per radian that is 0.036° of direction
  // or nick; over the lever of the two outer hills (more than 300 px apart) 0.1° of tilt, and
  // 0.3 % of the focal length (0.1 mm).
  ImageMetaData md;
  ASSERT_EQ(md.load_image(picture.c_str()), 0);
  EXPECT_NEAR(md.latitude(), truth.latitude, 1e-6);
  EXPECT_NEAR(md.longitude(), truth.longitude, 1e-6);
  EXPECT_NEAR(md.height(), truth.view_height, 1e-6);
  EXPECT_NEAR(angle_diff(md.direction(), truth.direction), 0.0, 0.05);
  EXPECT_NEAR(md.nick(), truth.nick, 0.05);
  EXPECT_NEAR(md.tilt(), truth.tilt, 0.1);
  EXPECT_NEAR(md.focal_length_35mm(), truth.focal_length_35mm, 0.1);
  EXPECT_EQ(md.projection_type(), 0);
  double k0, k1, x0;
  md.distortion_params(&k0, &k1, &x0);
  EXPECT_EQ(k0, 0.0);
  EXPECT_EQ(k1, 0.0);
  EXPECT_EQ(x0, 0.0);
  // And every peak the picture shows is labelled within a pixel and a half of its summit
  // (the angular errors above over the picture's half width of 400 px).
  Panorama fitted;
  ASSERT_EQ(fitted.load_data(data.c_str()), 0);
  ASSERT_EQ(fitted.set_viewpoint("Fluchtkogel"), 0);
  fitted.set_direction(md.direction());
  fitted.set_nick_angle(md.nick());
  fitted.set_tilt_angle(md.tilt());
  fitted.set_scale(800 * md.focal_length_35mm() / 35.0);
  int compared = 0;
  for (const TruthPeak &p : truth.peaks) {
    Hills *v = fitted.get_visible_hills();
    for (int i = 0; i < v->get_num(); i++) {
      const Hill *m = v->get(i);
      if (p.name == m->name && fabs(m->phi / deg - p.latitude) < 1e-6) {
        EXPECT_NEAR(m->x, p.x, 1.5) << p.name;
        EXPECT_NEAR(m->y, p.y, 1.5) << p.name;
        compared++;
      }
    }
  }
  EXPECT_GT(compared, 50);
  // The picture's pixels are kept as they were: only the comment changed.
  EXPECT_EQ(vt::decode_jpeg(picture), pixels);
}

// Start-up with a picture that carries no position: the viewpoint chooser opens by itself;
// with -v it does not, and the named viewpoint is taken.
TEST(Calibration, StartUpAsksForTheViewpointOnlyWithoutOne) {
  vt::TempDir dir;
  const std::string data = std::string(VARDEL_SOURCE_DIR) + "/data/vardel.dat";
  const std::string picture = dir.file("nopos.jpg");
  vt::RunResult r =
      vt::run(VARDEL_RENDER_BINARY, {"-o", picture, "-d", data, "-v", "Fluchtkogel", "--direction",
                                     "62", "--size", "400x300", "--no-exif", "-r"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The record without its position.
  ImageMetaData md;
  ASSERT_EQ(md.load_image(picture.c_str()), 0);
  char rec[512];
  snprintf(rec, sizeof(rec),
           "vardel: longitude nan, latitude nan, height nan, direction %f, nick %f, tilt %f, "
           "focal_length_35mm %f, projection type 0, k0 0.000000, k1 0.000000, x0 0.000000",
           md.direction(), md.nick(), md.tilt(), md.focal_length_35mm());
  vt::set_comment(picture, rec);
  {
    prepare_home(dir);
    Program vardel({"-d", data, "nopos.jpg"}, dir.path());
    focus(window("Choose Viewpoint"));
    vardel.wait_idle();
    xdo({"key", "Escape"}); // cancelled: the program goes on without a viewpoint
    vardel.wait_idle();
    EXPECT_FALSE(shown("Choose Viewpoint"));
    EXPECT_TRUE(vardel.running());
    EXPECT_TRUE(shown("nopos\\.jpg .* vardel"));
    focus(window("vardel controls"));
    xdo({"key", "ctrl+q"});
    EXPECT_EQ(vardel.wait(), 0) << "the program did not end with status 0 within 60 s";
  }
  {
    Program vardel({"-d", data, "-v", "Fluchtkogel", "nopos.jpg"}, dir.path());
    const std::string pic = window("nopos\\.jpg .* vardel");
    window("vardel controls");
    vardel.wait_idle();
    EXPECT_FALSE(shown("Choose Viewpoint"));
    // Saved in place (Return answers "Replace"), the picture now carries the viewpoint's
    // position.
    focus(pic);
    xdo({"key", "ctrl+s"});
    focus(window("vardel"));
    vardel.wait_idle();
    xdo({"key", "Return"});
    vardel.wait_idle();
    focus(pic);
    xdo({"key", "ctrl+q"});
    EXPECT_EQ(vardel.wait(), 0) << "the program did not end with status 0 within 60 s";
    ImageMetaData saved;
    ASSERT_EQ(saved.load_image(picture.c_str()), 0);
    EXPECT_NEAR(saved.latitude(), 46.858227, 1e-6);
    EXPECT_NEAR(saved.longitude(), 10.7922, 1e-6);
  }
}

} // namespace
