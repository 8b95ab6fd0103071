// The interactive module: the interactive mode, the stitch preview and the preferences' profile
// store, entered through vardel_interactive_module() once the program has opened the module.

#include "InteractiveModule.h"

#include "ControlWindow.h"
#include "MenuCallbacks.h"
#include "PreferencesProfileStore.h"
#include "PreviewOutputImage.h"
#include "Stitch.h"
#include "VardelWidget.h"
#include "Version.h"
#include "WindowPlacement.h"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

int stitch_preview(char **images, int num_images, int bicubic, int width, int height, double from,
                   double to) {
  // The preview only reads the profiles: nothing is written to the preferences.
  Stitch *st = new Stitch(PreferencesProfileStore::user_read_only());
  for (int i = 0; i < num_images; i++)
    st->load_image(images[i]);

  int status = 0;
  Fl_Window *win = new Fl_Window(0, 0, width, height);
  Fl_Scroll *preview_scroll = new Fl_Scroll(0, 0, width, height);
  PreviewOutputImage *preview = new PreviewOutputImage(0, 0, width, height);
  preview_scroll->end();
  win->resizable(preview_scroll);
  win->end();
  // The window is titled with the file name of the first picture, or the program's name
  // without one. The title is set here: FLTK 1.3's argument-taking show titles an untitled
  // window with its default class name ("FLTK"), and with an argument count of 0 it stores a
  // command property of length -1, which the X server refuses with an error that ends the
  // program.
  win->label(num_images > 0 ? fl_filename_name(images[0]) : "vardel");
  win->show();
  st->set_output(preview);
  if (st->resample(bicubic ? ScanImage::BICUBIC : ScanImage::NEAREST, width, height, from, to) !=
      0) {
    fprintf(stderr, "stitch: Could not make a preview of %d x %d pixels.\n", width, height);
    status = 1;
  } else {
    preview->redraw();
    Fl::run();
  }
  delete win;
  delete st;
  return status;
}

int run_interactive(char *program, const char *run_dir, const char *image, const char *data_file,
                    const char *view_point, double visibility, const double *distortion,
                    const char *terrain_file, LabelText *(*label_text)(std::string *error)) {
  Fl::get_system_colors();
  // With FLTK_SCHEME set, the toolkit chooses the scheme from it when the first window shows.
  if (!getenv("FLTK_SCHEME"))
    Fl::scheme("plastic");
  Interactive *ui = create_windows(run_dir, image, data_file, visibility, distortion);
  ui->label_text = label_text;
  load_start_terrain(ui, terrain_file);
  // A data file named with -d is the only one; without, the one last loaded from the menu
  // joins the bundled one.
  load_start_data(ui, !is_bundled_data_file(run_dir, data_file));

  // The program name is the only toolkit argument: no options are taken from the command
  // line. A window without a title is titled with the program's file name, also its window
  // class (the toolkit's own default for both would be "FLTK").
  const char *name = fl_filename_name(program);
  for (Fl_Window *w : {ui->view_win, ui->control_win}) {
    w->xclass(name);
    if (!w->label())
      w->copy_label(name);
  }
  // The message, question and input dialogs carry the program's name as their title.
  fl_message_title_default(name);
  char *args[] = {program, nullptr};
  ui->view_win->show(1, args);
  ui->control_win->show(1, args);
  settle_windows(ui);

  const Panorama *pan = ui->session.picture().panorama();
  if (view_point) {
    ui->session.set_viewpoint(view_point);
    ui->set_values();
  } else if (ui->image_path() &&
             (std::isnan(pan->get_view_lat()) || std::isnan(pan->get_view_long()))) {
    ui->status(false, "The picture carries no position: choose the viewpoint it was taken from.");
    Fl::flush();
    viewpoint_cb(nullptr, ui);
  }
  // The picture of the command line, with the terrain of the start, is oriented as it opens.
  start_open_orientation(*ui);
  const int status = Fl::run();
  // The windows are gone (every window closed through the window manager's own means): the
  // terrain's worker ends before the program does (see quit_cb).
  ui->session.cancel_open_orientation();
  ui->session.picture().panorama()->stop_horizon_in_background();
  return status;
}

ProfileStore *profiles_read_only() { return PreferencesProfileStore::user_read_only(); }

} // namespace

extern "C" __attribute__((visibility("default"))) const InteractiveModule *
vardel_interactive_module() {
  static const InteractiveModule module = {vardel_version, run_interactive, stitch_preview,
                                           profiles_read_only};
  return &module;
}
