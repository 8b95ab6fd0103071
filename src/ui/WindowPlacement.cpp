// The placement of the interactive mode's windows: side by side on the screen's work area,
// estimated before they are shown and corrected once a window manager has framed them.

#include "WindowPlacement.h"

#include "ControlWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <climits>
#include <cmath>

void lay_out_windows(Interactive *ui) {
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh);
  // What a window manager's frame adds, at most: a border on each side and a title bar. The
  // windows are placed so that their frames neither overlap nor leave the work area. The
  // toolkit's windows have north-west gravity: a window manager puts the frame's top left
  // corner, not the window's, at the position asked for (without a window manager the window
  // itself stands there), so the positions are those of the frames.
  const int border = 6, title = 30, gap = 2 * border + 4;
  Fl_Window *c = ui->control_win, *v = ui->view_win;
  // The control window as high as the work area allows: its report panel takes the height.
  const int ch = sh - title - 2 * border;
  c->resize(sx + sw - c->w() - 2 * border, sy, c->w(), std::max(ch, 200));
  const int vw = std::max(sw - c->w() - 2 * gap, 200);
  const int vh = std::max(sh - title - 2 * border, 150);
  v->resize(sx, sy, vw, vh);
}

// The frame a window manager put around `w`, read from the window's _NET_FRAME_EXTENTS
// (left, right, top, bottom, pixels). False while it has none (no window manager, or not yet
// framed).
static bool frame_extents(Fl_Window *w, long extents[4]) {
  if (!w->shown())
    return false;
  static Atom atom = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(fl_display, fl_xid(w), atom, 0, 4, False, XA_CARDINAL, &type, &format, &n,
                         &after, &data) != Success ||
      !data)
    return false;
  const bool ok = type == XA_CARDINAL && format == 32 && n == 4;
  if (ok)
    for (int i = 0; i < 4; i++)
      extents[i] = reinterpret_cast<long *>(data)[i];
  XFree(data);
  return ok;
}

namespace {
// Where settle_windows wants each window (its inside, on the screen), the frames' extents, and
// where each window really stood before the last request, to tell a reading the window manager
// has not yet acted on from one it has.
struct Settling {
  Interactive *ui;
  int tries = 0;  // ticks of 0.1 s so far
  int phase = 0;  // 0: waiting for the frames, 1: placed, waiting for the window manager
  int fixes = 0;  // corrections made for the window manager's gravity
  int waited = 0; // ticks spent waiting in the current phase
  int want[2][4] = {};
  long ext[2][4] = {};
  int before[2][2] = {};
};

// Where window `w` really stands on the screen (the toolkit's own x() and y() keep the place
// asked for). False when the server cannot say.
bool real_position(Fl_Window *w, int &x, int &y) {
  Window child;
  return XTranslateCoordinates(fl_display, fl_xid(w), RootWindow(fl_display, fl_screen), 0, 0, &x,
                               &y, &child);
}
} // namespace

// The layout again with the real frames: the control window's frame at the right edge of the
// work area, the view window's frame at its left edge, as wide as leaves a gap of 4 px, both
// as high as the work area allows. A window manager may take a position for the frame's or
// for the window's corner; where a window does not stand where it was asked to, it is asked
// once more by the difference. The window manager acts on a request some time after it is
// made (much later on a busy machine), so a window still standing where it stood before the
// request is waited for (up to 3 s), and only a difference the frame can explain (at most the
// frame's extents) is corrected; a larger one means the request was not yet seen, and it is
// made again.
static void settle_cb(void *data) {
  Settling *s = static_cast<Settling *>(data);
  Fl_Window *wins[2] = {s->ui->control_win, s->ui->view_win};
  if (!wins[0]->shown() || !wins[1]->shown() || ++s->tries > 120) {
    delete s;
    return;
  }
  if (s->phase == 0) {
    if (!(frame_extents(wins[0], s->ext[0]) && frame_extents(wins[1], s->ext[1]))) {
      // Up to 3 s for the window manager; without one the first layout stays.
      if (s->tries < 30)
        Fl::repeat_timeout(0.1, settle_cb, data);
      else
        delete s;
      return;
    }
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    const long(*ext)[4] = s->ext;
    const int gap = 4;
    Fl_Window *c = wins[0];
    const int ch = std::max<int>(sh - ext[0][2] - ext[0][3], 200);
    const int cx = sx + sw - ext[0][1] - c->w();
    const int vx = sx + ext[1][0];
    const int vw = std::max<int>(cx - ext[0][0] - gap - ext[1][1] - vx, 200);
    const int vh = std::max<int>(sh - ext[1][2] - ext[1][3], 150);
    const int want[2][4] = {{cx, static_cast<int>(sy + ext[0][2]), c->w(), ch},
                            {vx, static_cast<int>(sy + ext[1][2]), vw, vh}};
    for (int i = 0; i < 2; i++) {
      for (int k = 0; k < 4; k++)
        s->want[i][k] = want[i][k];
      if (!real_position(wins[i], s->before[i][0], s->before[i][1]))
        s->before[i][0] = s->before[i][1] = INT_MIN;
      wins[i]->resize(want[i][0], want[i][1], want[i][2], want[i][3]);
    }
    s->phase = 1;
    s->waited = 0;
    Fl::repeat_timeout(0.1, settle_cb, data);
    return;
  }
  bool pending = false, asked = false;
  s->waited++;
  for (int i = 0; i < 2; i++) {
    int rx, ry;
    if (!real_position(wins[i], rx, ry))
      continue;
    const int dx = rx - s->want[i][0], dy = ry - s->want[i][1];
    if (!dx && !dy)
      continue;
    const bool unmoved = rx == s->before[i][0] && ry == s->before[i][1];
    if (unmoved && s->waited < 30) {
      pending = true; // not yet acted on
      continue;
    }
    const long *e = s->ext[i];
    if (std::abs(dx) <= e[0] + e[1] && std::abs(dy) <= e[2] + e[3] && s->fixes < 4) {
      s->before[i][0] = rx;
      s->before[i][1] = ry;
      wins[i]->position(s->want[i][0] - dx, s->want[i][1] - dy);
      s->fixes++;
      asked = true;
    } else if (!unmoved && s->fixes < 4) {
      // Somewhere the frame cannot explain: the window manager has not seen the request yet
      // (or placed the window itself); ask again.
      s->before[i][0] = rx;
      s->before[i][1] = ry;
      wins[i]->resize(s->want[i][0], s->want[i][1], s->want[i][2], s->want[i][3]);
      s->fixes++;
      asked = true;
    }
  }
  if (asked)
    s->waited = 0;
  if (pending || asked) {
    Fl::repeat_timeout(0.1, settle_cb, data);
    return;
  }
  delete s;
}

void settle_windows(Interactive *ui) {
  Settling *s = new Settling();
  s->ui = ui;
  Fl::add_timeout(0.1, settle_cb, s);
}
