// The image view's part in the terrain's horizon: the worker thread that computes the horizon
// of each viewpoint tells the interface's thread when it is done and how far it has come, and
// the view then labels again; the busy cursor shows meanwhile.

#include "VardelWidget.h"

#include "Horizon.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <atomic>
#include <set>
#include <thread>

namespace {

// The widgets alive, for the callbacks the worker's Fl::awake queues: one may run after its
// widget is gone. Read and written on the interface's thread only.
std::set<VardelWidget *> &live_widgets() {
  static std::set<VardelWidget *> w;
  return w;
}
// The interface's thread (the one that made the first widget) and the horizon's progress as
// the worker last reported it, in [0, 1].
std::thread::id interface_thread;
std::atomic<double> progress_fraction{1.0};

// The busy cursor while a horizon takes long, and the widgets' progress callbacks.
void show_horizon_progress(double fraction) {
  fl_cursor(fraction < 1.0 ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT, FL_BLACK, FL_WHITE);
#if !defined(_WIN32) && !defined(__APPLE__)
  if (fl_display)
    XFlush(fl_display);
#endif
  for (VardelWidget *v : live_widgets())
    if (v->on_horizon_progress)
      v->on_horizon_progress(fraction);
}

} // namespace

void VardelWidget::watch_horizon() {
  // The horizon of each viewpoint is computed on the panorama's worker thread; the worker
  // tells the interface through Fl::awake, which needs the toolkit's lock taken once on the
  // interface's thread. A terrain's horizon that takes long (a large mosaic) shows the busy
  // cursor and the progress until it is done. On the interface's thread it may be computed within
  // draw() (a silhouette at its first use), so the hook only sends the cursor to the display and
  // redraws nothing; from the worker it hands the fraction to the interface's thread. Set once,
  // before any worker runs.
  static const bool threads_on = [] {
    interface_thread = std::this_thread::get_id();
    Fl::lock();
    Horizon::set_progress_hook(
        [](double fraction, void *) {
          if (std::this_thread::get_id() == interface_thread) {
            show_horizon_progress(fraction);
            return;
          }
          progress_fraction.store(fraction);
          Fl::awake(&VardelWidget::horizon_progress, nullptr);
        },
        nullptr);
    return true;
  }();
  (void)threads_on;
  live_widgets().insert(this);
  pic.panorama()->compute_horizon_in_background(
      [](void *w) { Fl::awake(&VardelWidget::horizon_arrived, w); }, this);
}

void VardelWidget::unwatch_horizon() { live_widgets().erase(this); }

void VardelWidget::horizon_arrived(void *data) {
  VardelWidget *v = static_cast<VardelWidget *>(data);
  if (!live_widgets().count(v) || !v->pic.panorama()->take_terrain_horizon())
    return;
  v->relabel_and_redraw();
}

void VardelWidget::wait_for_horizon() {
  if (pic.panorama()->wait_for_terrain_horizon())
    relabel_and_redraw();
}

void VardelWidget::horizon_progress(void *) { show_horizon_progress(progress_fraction.load()); }
