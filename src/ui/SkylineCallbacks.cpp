// The callbacks of the skyline: the orientation of a picture as it opens, on the session's
// worker thread with the result handed to the interface's thread, and Edit/Accept Skyline
// Peaks.

#include "MenuCallbacks.h"

#include "ControlWindow.h"
#include "Orientation.h"
#include "VardelWidget.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both skylines over the picture, the terrain's and the photograph's `sky`, so that the match
// shows and Accept Skyline Peaks has the photograph's line.
void show_skylines(Interactive &ui, const PhotoSkyline &sky) {
  for (const char *path : {"&Option/Show S&kyline", "&Option/Show &Photo Skyline"})
    ui.set_menu_item(path, true);
  ui.view->set_show_skyline(true);
  ui.view->set_photo_skyline(sky);
  ui.view->set_show_photo_skyline(true);
}

// On the interface's thread, queued by the worker through Fl::awake: a result of the
// picture shown is taken (a cancelled one's thread was joined and its result dropped when the
// next picture opened, so a late call finds nothing to take) and applied as one edit.
void open_orientation_arrived(void *data) {
  Interactive &ui = *static_cast<Interactive *>(data);
  if (ui.session.open_orientation() != Session::OpenOrientation::running)
    return;
  const Session::OpenOrientation st = ui.session.take_open_orientation();
  if (st == Session::OpenOrientation::running)
    return;
  if (st == Session::OpenOrientation::oriented) {
    show_skylines(ui, ui.session.open_orientation_result().skyline);
    ui.view->relabel_and_redraw();
    ui.set_values();
    ui.record();
  }
  ui.status(false, ui.session.open_orientation_note());
}

} // namespace

void start_open_orientation(Interactive &ui) {
  // Fl::awake from the worker needs the toolkit's lock, which the view took when it began to
  // watch the terrain's horizon (VardelWidget::watch_horizon).
  const Session::OpenOrientation st =
      ui.session.orient_on_open([](void *data) { Fl::awake(open_orientation_arrived, data); }, &ui);
  if (st == Session::OpenOrientation::none)
    return;
  const std::string now = ui.status_text();
  const std::string note = ui.session.open_orientation_note();
  ui.status(false, now.empty() ? note : note + " " + now);
}

void accept_peaks_cb(Fl_Widget *, void *data) {
  Interactive &ui = *static_cast<Interactive *>(data);
  Picture &pic = ui.session.picture();
  const PhotoSkyline &sky = ui.view->get_photo_skyline();
  if (!pic.loaded() || sky.x.empty()) {
    ui.status(true, "Accept Skyline Peaks: orient the picture first (Edit/Orient from Skyline).");
    return;
  }
  fl_cursor(FL_CURSOR_WAIT, FL_BLACK, FL_WHITE);
  const Session::Accepted a = ui.session.accept_skyline_peaks(sky);
  fl_cursor(FL_CURSOR_DEFAULT, FL_BLACK, FL_WHITE);
  if (a.accepted.empty()) {
    ui.status(false, "Accept Skyline Peaks: no further peak stands alone on a tip of the "
                     "skyline within 4 pixels of its label.");
    return;
  }
  const CalibrationReport &report = pic.panorama()->get_calibration_report();
  ui.show_report(report.text(), a.calibrated != 0);
  ui.view->relabel_and_redraw();
  ui.set_values();
  ui.record();
  auto names = [](const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &n : v)
      s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  const size_t kept = a.accepted.size() - a.removed.size();
  char text[200];
  snprintf(text, sizeof(text), "Accepted %zu skyline peak%s as known hills", kept,
           kept == 1 ? "" : "s");
  std::string line = text;
  if (!a.removed.empty())
    line += ", removed " + names(a.removed) + " as misidentified";
  if (a.calibrated == 0)
    snprintf(text, sizeof(text), "; comp fitted them (RMS %.1f px).", report.rms);
  else
    snprintf(text, sizeof(text), "; comp failed: %s.", report.failure.c_str());
  line += text;
  line += " Accepted: " + names(a.accepted) + ".";
  ui.status(a.calibrated != 0, line);
}
