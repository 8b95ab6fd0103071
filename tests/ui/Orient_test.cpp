// The Orient action of the control window in a real window system: the menu item and the
// button, a picture rendered by vardel-render oriented from its skyline with the terrain the
// renderer wrote, the result in the status line, and undo back to the camera before.

#include <gtest/gtest.h>

#include "ControlWindow.h"
#include "VardelWidget.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cmath>
#include <string>
#include <unistd.h>

namespace {

TEST(Orient, SetsTheCameraFromTheSkylineAndUndoes) {
  vt::TempDir dir;
  fl_open_display();
  Fl_Tooltip::disable();
  // Two summits 2.3 km apart, each 2000 m above a floor at 1500 m: the renderer draws them, and
  // writes the model of what it drew; the picture looks between them.
  vt::write_file(dir.file("hills.dat"),
                 ",Westgipfel,,47.000000,11.000000,3500\n,Ostgipfel,,47.002000,11.030000,3400\n"
                 ",Nordgipfel,,47.030000,11.010000,3200\n,Standpunkt,,46.960000,11.012000,2600\n");
  const std::string pic = dir.file("p.jpg"), model = dir.file("p.tif");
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
  Interactive *ui = create_windows(folder.substr(0, folder.rfind('/')).c_str(), pic.c_str(),
                                   dir.file("hills.dat").c_str(), 0.07, nullptr);
  ui->view_win->show();
  ui->control_win->show();
  Fl::check();

  const Fl_Menu_Item *item = ui->mb->find_item("&Edit/&Orient from Skyline");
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
  const double before = p.pan->get_center_angle();
  orient_cb(nullptr, ui);
  EXPECT_EQ(std::string(ui->status_line->label()),
            "Orient: load a terrain first (File/Load Terrain).");
  EXPECT_EQ(p.pan->get_center_angle(), before);
  EXPECT_FALSE(ui->history.can_undo());

  ASSERT_EQ(ui->view->load_terrain(model.c_str()), 0);
  ui->record();
  const size_t steps = ui->history.size();
  button->do_callback();
  const std::string status = ui->status_line->label();
  EXPECT_EQ(status.rfind("Oriented from the skyline: direction ", 0), 0u) << status;
  double d = std::fmod(p.pan->get_center_angle() - 12.0 + 540.0, 360.0) - 180.0;
  EXPECT_LE(std::fabs(d), 0.5) << status;
  EXPECT_LE(std::fabs(p.pan->get_nick_angle() - 4.0), 0.3) << status;
  EXPECT_TRUE(ui->view->get_show_skyline());
  EXPECT_EQ(ui->history.size(), steps + 1);

  undo_cb(nullptr, ui);
  EXPECT_EQ(p.pan->get_center_angle(), before);
}

} // namespace
