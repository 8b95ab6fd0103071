// The Orient action of the control window in a real window system: the menu item and the
// button, a picture rendered by vardel-render oriented from its skyline with the terrain the
// renderer wrote, the result in the status line, and undo back to the camera before; the
// photograph's skyline drawn, its peaks accepted as known hills, the fit from them, and undo of
// the accepted placements as one step.

#include <gtest/gtest.h>

#include "ControlWindow.h"
#include "MenuCallbacks.h"
#include "Orientation.h"
#include "ScreenDump.h"
#include "TIFFOutputImage.h"
#include "TruthFile.h"
#include "VardelWidget.h"
#include "WindowPlacement.h"

#include "PictureSupport.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// The control window's widgets, which are the state's own.
struct InteractiveTestAccess {
  static Fl_Menu_Bar *mb(const Interactive &u) { return u.mb; }
};
using W = InteractiveTestAccess;

namespace {

// A picture rendered by vardel-render with the terrain it drew, open in the interactive
// windows. Two summits 2.3 km apart, each 2000 m above a floor at 1500 m, and a farther one
// between them; the camera looks between them at direction 12°, nick 4°, tilt 0.5°.
class OrientScene : public ::testing::Test {
protected:
  static constexpr double true_direction = 12.0, true_nick = 4.0; // degrees, as rendered
  void SetUp() override {
    fl_open_display();
    Fl_Tooltip::disable();
    vt::write_file(
        dir.file("hills.dat"),
        ",Westgipfel,,47.000000,11.000000,3500\n,Ostgipfel,,47.002000,11.030000,3400\n"
        ",Nordgipfel,,47.030000,11.010000,3200\n,Standpunkt,,46.960000,11.012000,2600\n");
    pic = dir.file("p.jpg");
    model = dir.file("p.tif");
    const vt::RunResult r = vt::run(VARDEL_RENDER_BINARY, {"-d",
                                                           dir.file("hills.dat"),
                                                           "-v",
                                                           "Standpunkt",
                                                           "--size",
                                                           "900x600",
                                                           "--focal35",
                                                           "35",
                                                           "--direction",
                                                           "12",
                                                           "--nick",
                                                           "4",
                                                           "--tilt",
                                                           "0.5",
                                                           "-o",
                                                           pic,
                                                           "-t",
                                                           dir.file("p.truth"),
                                                           "--terrain-out",
                                                           model,
                                                           "--terrain-radius",
                                                           "20"});
    ASSERT_EQ(r.status, 0) << r.err;

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    const std::string folder(self);
    ui = create_windows(folder.substr(0, folder.rfind('/')).c_str(), pic.c_str(),
                        dir.file("hills.dat").c_str(), 0.07, nullptr);
    ui->view_win->show();
    ui->control_win->show();
    Fl::check();
  }
  // The signed difference a − b of two bearings in degrees, in [−180, 180).
  static double bearing_diff(double a, double b) { return std::fmod(a - b + 540.0, 360.0) - 180.0; }
  std::string status() const { return ui->status_text(); }
  const Fl_Menu_Item *item(const char *path) const { return W::mb(*ui)->find_item(path); }
  // The view drawn offscreen, 3 bytes per pixel, row by row from the top.
  std::vector<unsigned char> paint() const {
    VardelWidget &v = *ui->view;
    Fl_Offscreen off = fl_create_offscreen(v.w(), v.h());
    fl_begin_offscreen(off);
    v.draw();
    std::vector<unsigned char> px(3 * v.w() * v.h());
    fl_read_image(px.data(), 0, 0, v.w(), v.h());
    fl_end_offscreen();
    fl_delete_offscreen(off);
    return px;
  }
  // Confident columns of the photograph's skyline with a magenta pixel (the line's exact
  // colour: lines are not blended on a 24-bit visual) within one pixel of where the view draws
  // them, and the number of confident columns inside the view. `rgb(c, r)` is the colour of
  // view pixel (c, r), red in bits 16 … 23, blue in bits 0 … 7.
  std::pair<int, int> photo_skyline_drawn(const std::function<unsigned(int, int)> &rgb) const {
    const VardelWidget &v = *ui->view;
    const PhotoSkyline &s = v.get_photo_skyline();
    int drawn = 0, confident = 0;
    for (size_t i = 0; i < s.x.size(); i++) {
      int c, r;
      if (s.conf[i] < VardelWidget::photo_skyline_min_conf || !v.to_screen(s.x[i], s.y[i], &c, &r))
        continue;
      if (c < 1 || r < 1 || c + 1 >= v.w() || r + 1 >= v.h())
        continue;
      confident++;
      bool magenta = false;
      for (int dr = -1; dr <= 1; dr++)
        for (int dc = -1; dc <= 1; dc++)
          magenta = magenta || rgb(c + dc, r + dr) == 0xff00ffu;
      drawn += magenta;
    }
    return {drawn, confident};
  }
  // The same on the view drawn offscreen.
  std::pair<int, int> photo_skyline_drawn() const {
    const std::vector<unsigned char> px = paint();
    const int W = ui->view->w();
    return photo_skyline_drawn([&](int c, int r) {
      const unsigned char *q = &px[3 * (static_cast<size_t>(r) * W + c)];
      return unsigned(q[0]) << 16 | unsigned(q[1]) << 8 | q[2];
    });
  }

  vt::TempDir dir;
  std::string pic, model;
  Interactive *ui = nullptr;
};

TEST_F(OrientScene, SetsTheCameraFromTheSkylineAndUndoes) {
  const Fl_Menu_Item *item = W::mb(*ui)->find_item("&Edit/&Orient from Skyline");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->callback(), orient_cb);
  EXPECT_EQ(item->user_data(), ui);
  Fl_Widget *button = vt::find_child(ui->control_win, [](Fl_Widget *c) {
    return c->label() && std::string(c->label()) == "Orient";
  });
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->callback(), orient_cb);

  // Without a terrain the status line says what is missing and nothing changes.
  Picture &p = ui->view->picture();
  const double before = p.panorama()->get_direction();
  orient_cb(nullptr, ui);
  EXPECT_EQ(status(), "Orient: load a terrain first (File/Load Terrain).");
  EXPECT_EQ(p.panorama()->get_direction(), before);
  EXPECT_FALSE(ui->session.history().can_undo());

  ASSERT_EQ(ui->view->session().load_terrain(model.c_str()), 0);
  ui->record();
  const size_t steps = ui->session.history().size();
  button->do_callback();
  const std::string text = status();
  EXPECT_EQ(text.rfind("Oriented from the skyline: direction ", 0), 0u) << text;
  EXPECT_LE(std::fabs(bearing_diff(p.panorama()->get_direction(), true_direction)), 0.5) << text;
  EXPECT_LE(std::fabs(p.panorama()->get_nick_angle() - true_nick), 0.3) << text;
  EXPECT_TRUE(ui->view->get_show_skyline());
  EXPECT_EQ(ui->session.history().size(), steps + 1);

  undo_cb(nullptr, ui);
  EXPECT_EQ(p.panorama()->get_direction(), before);
}

TEST_F(OrientScene, DrawsThePhotoSkylineAndAcceptsItsPeaksForTheFit) {
  Picture &p = ui->view->picture();
  ASSERT_EQ(ui->view->session().load_terrain(model.c_str()), 0);
  ui->record();
  // Before an orientation there is no photograph's skyline to take peaks from.
  accept_peaks_cb(nullptr, ui);
  EXPECT_EQ(status(), "Accept Skyline Peaks: orient the picture first (Edit/Orient from Skyline).");
  EXPECT_EQ(p.known()->get_num(), 0);

  orient_cb(nullptr, ui);
  ASSERT_EQ(status().rfind("Oriented from the skyline: direction ", 0), 0u) << status();
  const double oriented_dir = p.panorama()->get_direction(),
               oriented_nick = p.panorama()->get_nick_angle();

  // The photograph's skyline is kept, its menu item checked, and it is drawn in magenta on
  // (nearly) every confident column; labels and flags may cover a few.
  const PhotoSkyline &sky = ui->view->get_photo_skyline();
  ASSERT_FALSE(sky.x.empty());
  EXPECT_TRUE(ui->view->get_show_photo_skyline());
  ASSERT_NE(item("&Option/Show &Photo Skyline"), nullptr);
  EXPECT_TRUE(item("&Option/Show &Photo Skyline")->value());
  std::pair<int, int> d = photo_skyline_drawn();
  ASSERT_GT(d.second, 50);
  EXPECT_GE(d.first, 0.9 * d.second) << d.first << " of " << d.second;
  // The screen dump has it too (a lossless TIFF, read back).
  {
    ScreenDump dump(ui->view);
    TIFFOutputImage sink(dir.file("dump.tif").c_str(), 8);
    ASSERT_EQ(dump.save(&sink), 0);
    const vt::TiffPicture t = vt::read_tiff(dir.file("dump.tif"));
    ASSERT_EQ(t.width, ui->view->w());
    d = photo_skyline_drawn(
        [&](int c, int r) { return t.at(c, r, 0) << 16 | t.at(c, r, 1) << 8 | t.at(c, r, 2); });
    EXPECT_GE(d.first, 0.9 * d.second) << d.first << " of " << d.second;
  }
  // The menu item turns it off: no magenta left.
  W::mb(*ui)->picked(item("&Option/Show &Photo Skyline"));
  EXPECT_FALSE(ui->view->get_show_photo_skyline());
  EXPECT_EQ(photo_skyline_drawn().first, 0);
  W::mb(*ui)->picked(item("&Option/Show &Photo Skyline"));
  EXPECT_TRUE(ui->view->get_show_photo_skyline());

  // The peaks on the skyline, offered in the status line, become known hills in one edit,
  // placed at their columns on the photograph's skyline.
  const std::vector<Hill *> cand = skyline_candidates(&p, sky);
  ASSERT_GE(cand.size(), 2u) << status();
  EXPECT_NE(status().find(std::to_string(cand.size()) +
                          " labelled peaks on the skyline (Edit/Accept "
                          "Skyline Peaks makes them known)."),
            std::string::npos)
      << status();
  const size_t steps = ui->session.history().size();
  std::vector<double> projected_x;
  for (Hill *m : cand)
    projected_x.push_back(m->x);
  W::mb(*ui)->picked(item("&Edit/&Accept Skyline Peaks"));
  const std::string accepted = status();
  EXPECT_EQ(status().rfind("Accepted " + std::to_string(cand.size()) + " skyline peaks", 0), 0u)
      << status();
  ASSERT_EQ(p.known()->get_num(), static_cast<int>(cand.size()));
  // Each is placed in its projected column at the height of the summit's tip on the
  // photograph: never below the skyline's own sample there, and, over all of them, nearer the
  // rendered summits (the truth file) than the skyline's samples, whose block averages cut a
  // sharp tip.
  Truth truth;
  ASSERT_EQ(read_truth(dir.file("p.truth").c_str(), &truth), 0);
  double off_placed = 0, off_sampled = 0;
  for (size_t i = 0; i < cand.size(); i++) {
    Hill *m = cand[i];
    SCOPED_TRACE(m->name);
    EXPECT_TRUE(p.is_known(m));
    EXPECT_EQ(m->placed_x, projected_x[i]);
    EXPECT_LE(m->placed_y, sky.y_at(m->x) + 0.5);
    EXPECT_LE(std::fabs(m->placed_y - m->y), 6.0); // the candidates' tolerance, pixels
    for (const TruthPeak &t : truth.peaks)
      if (t.name == m->name) {
        off_placed += std::hypot(m->placed_x - t.x, m->placed_y - t.y);
        off_sampled += std::hypot(m->x - t.x, sky.y_at(m->x) - t.y);
      }
  }
  EXPECT_GT(off_sampled, 0.0);
  EXPECT_LT(off_placed, 0.85 * off_sampled) << off_placed << " px against " << off_sampled;
  EXPECT_EQ(ui->session.history().size(), steps + 1);
  EXPECT_TRUE(ui->session.history().modified()); // the save question asks for them
  // Accepting again finds nothing new and records nothing.
  accept_peaks_cb(nullptr, ui);
  EXPECT_EQ(status(), "Accept Skyline Peaks: no further peak stands alone on a tip of the "
                      "skyline within 4 pixels of its label.");
  EXPECT_EQ(ui->session.history().size(), steps + 1);

  // The accepted peaks' fit (comp, run by the accept) keeps the camera within the
  // orientation's own bounds of the rendered one (those of the test above). The photograph's
  // line rounds a sharp summit off by a pixel or two, so the fit need not come nearer.
  EXPECT_NE(accepted.find("comp fitted them"), std::string::npos) << accepted;
  EXPECT_LE(std::fabs(bearing_diff(p.panorama()->get_direction(), true_direction)), 0.5)
      << status();
  EXPECT_LE(std::fabs(p.panorama()->get_nick_angle() - true_nick), 0.3) << status();

  // One undo takes back the accepted placements with their fit, to the oriented camera.
  undo_cb(nullptr, ui);
  EXPECT_EQ(p.known()->get_num(), 0);
  EXPECT_EQ(p.panorama()->get_direction(), oriented_dir);
  EXPECT_EQ(p.panorama()->get_nick_angle(), oriented_nick);
  EXPECT_EQ(ui->session.history().size(), steps + 1); // the redo state stays

  // Another picture drops the photograph's skyline, and with it the peaks to accept.
  ASSERT_EQ(ui->view->session().load_image(pic.c_str()), 0);
  EXPECT_TRUE(ui->view->get_photo_skyline().x.empty());
  accept_peaks_cb(nullptr, ui);
  EXPECT_EQ(status(), "Accept Skyline Peaks: orient the picture first (Edit/Orient from Skyline).");
}

} // namespace
