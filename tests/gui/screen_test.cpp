// The interactive mode on the screens photographers have, with a window manager: a virtual X
// server of 1366 × 768 or 1920 × 1200 pixels runs Debian's openbox, and the real program is
// driven with xdotool. The two windows must lie on the screen side by side with the picture
// scaled to fit (read back from the screen), and hills placed and dragged at 26 %, 100 % and
// 305 % zoom must land on the picture positions under the pointer: the saved record is the fit
// of exactly those positions.

#include "Angles.h"
#include "ImageMetaData.h"
#include "Panorama.h"
#include "PixelImage.h"
#include "TruthFile.h"
#include "ViewTransform.h"

#include "GuiDriver.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A virtual X server of `w` × `h` pixels with openbox as its window manager. While it lives,
// DISPLAY names it, for the programs the test starts.
class Desktop {
public:
  // On a busy machine the server or the window manager now and then fails to come up (seen in
  // full test runs): the pair is started afresh, up to three times. What went wrong each time
  // is kept for the failure message, with what the server and openbox wrote.
  Desktop(int w, int h, const std::string &home) : home_(home) {
    for (int attempt = 0; attempt < 3 && !ready_; attempt++) {
      stop();
      start(w, h);
    }
  }
  ~Desktop() {
    stop();
    unsetenv("DISPLAY");
    unsetenv("VARDEL_DESKTOP_PIDS");
  }
  bool ready() const { return ready_; }
  /// Why the desktop did not come up, attempt by attempt.
  const std::string &failures() const { return failures_; }
  /// What the server and openbox are doing, the windows openbox manages and what openbox
  /// said: for the message of a test whose windows did not show.
  std::string report() const {
    return "Xvfb " + process_state(xvfb_) + ", openbox " + process_state(wm_) + "; " +
           vt::run(XPROP, {"-root", "_NET_CLIENT_LIST"}).out +
           "; openbox said: " + vt::read_file(home_ + "/openbox.log");
  }

private:
  // The process started with `argv` with its standard error into `log` (and its standard
  // output too, for openbox), HOME the desktop's home; `fd3` (if not -1) becomes descriptor 3.
  pid_t spawn(const std::vector<const char *> &argv, const std::string &log, int fd3) {
    std::vector<char *> a;
    for (const char *s : argv)
      a.push_back(const_cast<char *>(s));
    a.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (fd3 >= 0 && fd3 != 3) {
        dup2(fd3, 3);
        close(fd3);
      }
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      setenv("HOME", home_.c_str(), 1);
      execv(a[0], a.data());
      _exit(127);
    }
    return pid;
  }
  // Records why this attempt failed, with the logs of the server and of openbox.
  void failed(const std::string &why) {
    failures_ += "\n" + why + "; Xvfb said: " + vt::read_file(home_ + "/xvfb.log") +
                 "; openbox said: " + vt::read_file(home_ + "/openbox.log");
  }
  // Whether process `pid` has ended (and is reaped).
  static bool ended(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

  // Starts the server and waits until it answers a client (xdpyinfo), then starts openbox on
  // it; ready_ once openbox has named its check window on the root window. On a machine busy
  // with other builds and tests either can take long: up to 90 s each, as long as it lives.
  void start(int w, int h) {
    int fds[2];
    if (pipe(fds) != 0)
      return failed("no pipe for the display number");
    const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
    vt::write_file(home_ + "/openbox.log", "");
    // Xvfb writes the display number it chose onto descriptor 3.
    xvfb_ = spawn({XVFB, "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp"},
                  home_ + "/xvfb.log", fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 90000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (number.empty())
      return failed("Xvfb reported no display number within 90 s");
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    bool xvfb_ended = false;
    const bool answers = wait_for(
        [&] {
          xvfb_ended = ended(xvfb_);
          return xvfb_ended || vt::run(XDPYINFO, {"-display", display}).status == 0;
        },
        90);
    if (xvfb_ended) {
      xvfb_ = -1;
      return failed("Xvfb on " + display + " ended before it answered xdpyinfo");
    }
    if (!answers)
      return failed("Xvfb on " + display + " did not answer xdpyinfo within 90 s");
    wm_ = spawn({OPENBOX, "--sm-disable"}, home_ + "/openbox.log", -1);
    bool wm_ended = false;
    ready_ = wait_for(
        [&] {
          wm_ended = ended(wm_);
          if (wm_ended)
            return true;
          vt::RunResult r = vt::run(XPROP, {"-root", "_NET_SUPPORTING_WM_CHECK"});
          return r.status == 0 && r.out.find("window id") != std::string::npos;
        },
        90);
    if (wm_ended) {
      wm_ = -1;
      ready_ = false;
      return failed("openbox ended before it named its check window");
    }
    if (!ready_)
      return failed("openbox named no check window on the root window within 90 s");
    // Set up once it rests in its event loop with the server: its check window comes before
    // its theme, its menus and its hold on the screen's windows.
    bool gone = false;
    ready_ = asleep({xvfb_, wm_}, [&] { return !(gone = gone || ended(wm_)); }) && !gone;
    if (gone) {
      wm_ = -1;
      return failed("openbox ended after it named its check window");
    }
    if (!ready_)
      return failed("openbox did not come to rest within 60 s of naming its check window");
    // For Program::wait_idle: the program is at rest only with the server and openbox.
    setenv("VARDEL_DESKTOP_PIDS", (std::to_string(xvfb_) + " " + std::to_string(wm_)).c_str(), 1);
  }
  // Ends openbox and the server, if running.
  void stop() {
    for (pid_t *pid : {&wm_, &xvfb_})
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
        *pid = -1;
      }
  }

  std::string home_;
  pid_t xvfb_ = -1, wm_ = -1;
  bool ready_ = false;
  std::string failures_;
};

// A window's place on the screen: its inside (the program's window) and its frame.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool inside(int sw, int sh) const { return x >= 0 && y >= 0 && x + w <= sw && y + h <= sh; }
  bool overlaps(const Rect &o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};
std::ostream &operator<<(std::ostream &o, const Rect &r) {
  return o << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

// The inside of window `id`, on the screen, as xwininfo reports it (xdotool's geometry adds
// the window's place inside its frame once more).
Rect inside_of(const std::string &id) {
  vt::RunResult info = vt::run(XWININFO, {"-id", id});
  EXPECT_EQ(info.status, 0) << info.err;
  std::istringstream in(info.out);
  Rect r;
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    const std::string key = line.substr(0, colon);
    const int value = std::atoi(line.c_str() + colon + 1);
    if (key == "  Absolute upper-left X")
      r.x = value;
    else if (key == "  Absolute upper-left Y")
      r.y = value;
    else if (key == "  Width")
      r.w = value;
    else if (key == "  Height")
      r.h = value;
  }
  return r;
}

// The frame the window manager put around window `id`: its inside widened by
// _NET_FRAME_EXTENTS (left, right, top, bottom).
Rect frame_of(const std::string &id) {
  Rect r = inside_of(id);
  vt::RunResult p = vt::run(XPROP, {"-id", id, "_NET_FRAME_EXTENTS"});
  int l = 0, rt = 0, t = 0, b = 0;
  const size_t eq = p.out.find('=');
  EXPECT_TRUE(eq != std::string::npos &&
              sscanf(p.out.c_str() + eq + 1, "%d, %d, %d, %d", &l, &rt, &t, &b) == 4)
      << p.out;
  return {r.x - l, r.y - t, r.w + l + rt, r.h + t + b};
}

// The pixels of window `id` as the screen shows them (ImageMagick's import, as PPM).
vt::Pixels grab(const std::string &id, const vt::TempDir &dir) {
  const std::string file = dir.file("grab.ppm");
  vt::RunResult r = vt::run(IMPORT, {"-window", id, "ppm:" + file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int max = 0;
  vt::Pixels px;
  in >> magic >> px.width >> px.height >> max;
  in.get();
  EXPECT_EQ(magic, "P6");
  // ImageMagick may write 16 bits per sample (big-endian); the high byte is the 8-bit value.
  EXPECT_TRUE(max == 255 || max == 65535) << max;
  const int bytes = max == 65535 ? 2 : 1;
  std::vector<unsigned char> raw(static_cast<size_t>(px.width) * px.height * 3 * bytes);
  in.read(reinterpret_cast<char *>(raw.data()), static_cast<std::streamsize>(raw.size()));
  px.components = 3;
  px.data.resize(raw.size() / bytes);
  for (size_t i = 0; i < px.data.size(); i++)
    px.data[i] = raw[i * bytes];
  return px;
}

// The share of the view's pixels (the top vw × vh of `shown`) within 8 levels of `expected`
// (vw × vh × 3 bytes) in every channel.
double share_alike(const vt::Pixels &shown, const std::vector<unsigned char> &expected, int vw,
                   int vh) {
  long alike = 0;
  for (int y = 0; y < vh; y++)
    for (int x = 0; x < vw; x++) {
      const unsigned char *a = &shown.data[(static_cast<size_t>(y) * shown.width + x) * 3];
      const unsigned char *b = &expected[(static_cast<size_t>(y) * vw + x) * 3];
      bool same = true;
      for (int c = 0; c < 3; c++)
        same = same && std::abs(a[c] - b[c]) <= 8;
      alike += same;
    }
  return static_cast<double>(alike) / (static_cast<double>(vw) * vh);
}

const int status_h = 22; // the status line under the view

// Whether the window manager has framed window `id`: it has set _NET_FRAME_EXTENTS on it.
bool framed(const std::string &id) {
  return vt::run(XPROP, {"-id", id, "_NET_FRAME_EXTENTS"}).out.find('=') != std::string::npos;
}

// Waits (up to 60 s) until the program has laid out its windows in their frames: both windows
// framed, and their places and sizes the same on two reads with the program, the server and
// openbox come to rest in between.
::testing::AssertionResult settled(Program &vardel, const std::string &view,
                                   const std::string &control) {
  std::string last;
  const bool rest = wait_for([&] {
    vardel.wait_idle();
    if (!framed(view) || !framed(control))
      return false;
    const std::string now = xdo({"getwindowgeometry", view}) + xdo({"getwindowgeometry", control});
    const bool same = now == last;
    last = now;
    return same;
  });
  if (rest)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the windows did not come to rest in their frames within 60 s: " << last;
}

TEST(Screen, BothWindowsFitSideBySideWithThePictureScaled) {
  const std::string data = std::string(VARDEL_SOURCE_DIR) + "/data/vardel.dat";
  // A picture of the demo's size, red growing to the right, green downward, and a blue
  // chequer of 40 px squares, taken in the middle of the Atlantic, so that no label covers
  // it: what the view shows is the picture alone. (Only the squares' edges depend on how
  // exactly the samples fall.)
  vt::TempDir pictures;
  const std::string file = pictures.file("layout.jpg");
  vt::write_jpeg(file, 1600, 1067, [](int x, int y) {
    return static_cast<unsigned>(((x * 255 / 1600) << 16) | ((y * 255 / 1067) << 8) |
                                 ((x / 40 + y / 40) % 2 ? 0xc0 : 0x40));
  });
  vt::set_comment(file, "vardel: longitude -30.000000, latitude 0.000000, height 0.000000, "
                        "direction 90.000000, nick 0.000000, tilt 0.000000, focal_length_35mm "
                        "35.000000, projection type 0, k0 0.000000, k1 0.000000, x0 0.000000");
  const vt::Pixels picture = vt::decode_jpeg(file);
  struct Row {
    int w, h;
  } rows[] = {{1366, 768}, {1920, 1200}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    vt::TempDir dir;
    Desktop desktop(row.w, row.h, dir.path());
    ASSERT_TRUE(desktop.ready()) << "no desktop:" << desktop.failures();
    prepare_home(dir);
    Program vardel({"-d", data, file}, dir.path());
    const std::string view = window("layout\\.jpg .* vardel"), control = window("vardel controls");
    ASSERT_FALSE(view.empty() || control.empty())
        << "the windows did not show; the program " << vardel.state() << "; " << desktop.report();
    ASSERT_TRUE(settled(vardel, view, control));
    vardel.wait_idle();
    // Both frames on the screen (openbox reserves no part of it), side by side.
    const Rect vf = frame_of(view), cf = frame_of(control);
    EXPECT_TRUE(vf.inside(row.w, row.h)) << vf;
    EXPECT_TRUE(cf.inside(row.w, row.h)) << cf;
    EXPECT_FALSE(vf.overlaps(cf)) << vf << " " << cf;
    EXPECT_LT(vf.x + vf.w, cf.x + cf.w); // the picture on the left
    // The control window uses the screen's height (its report panel takes what is beyond its
    // 540 px), as the picture window does.
    EXPECT_EQ(cf.y, 0) << cf;
    EXPECT_EQ(cf.y + cf.h, row.h) << cf;
    // The view (above the status line) shows the whole picture shrunk to fit.
    const Rect vi = inside_of(view);
    const int vw = vi.w, vh = vi.h - status_h;
    ViewTransform fitted;
    fitted.set_sizes(picture.width, picture.height, vw, vh);
    fitted.fit();
    EXPECT_LT(fitted.scale(), 1.0);
    EXPECT_GT(fitted.scale(), 0.4);
    // Read back: the view's pixels are the fitted picture, not the picture at its own size.
    PixelImage img;
    img.width = picture.width;
    img.height = picture.height;
    img.channels = 3;
    img.data = picture.data;
    std::vector<unsigned char> expect_fit, expect_actual;
    fitted.render(img, 96, &expect_fit);
    ViewTransform actual = fitted;
    actual.actual_size();
    actual.render(img, 96, &expect_actual);
    const vt::Pixels shown_px = grab(view, dir);
    ASSERT_GE(shown_px.width, vw);
    ASSERT_GE(shown_px.height, vh);
    EXPECT_GT(share_alike(shown_px, expect_fit, vw, vh), 0.9);
    EXPECT_LT(share_alike(shown_px, expect_actual, vw, vh), 0.5);
    shot("layout-" + std::to_string(row.w) + "x" + std::to_string(row.h));
    focus(control);
    xdo({"key", "ctrl+q"});
    EXPECT_EQ(vardel.wait(), 0) << "the program did not end with status 0 within 60 s";
  }
}

const double deg = angles::pi / 180.0;

TEST(Screen, PlaceAndDragLandOnThePicturePositionAtEveryZoom) {
  vt::TempDir dir;
  const std::string data = std::string(VARDEL_SOURCE_DIR) + "/data/vardel.dat";
  const std::string scene = dir.file("scene.jpg");
  vt::RunResult r =
      vt::run(VARDEL_RENDER_BINARY,
              {"-o", scene, "-d", data, "-v", "Fluchtkogel", "--direction", "62", "--nick", "-1.5",
               "--tilt", "0.4", "--focal35", "35", "--size", "800x533", "--no-exif"});
  ASSERT_EQ(r.status, 0) << r.err;
  Truth truth;
  ASSERT_EQ(read_truth(dir.file("scene.truth").c_str(), &truth), 0);
  // The picture carries its viewpoint and a rough guess of the camera.
  const double guess_dir = 63.5, guess_nick = -1.1, guess_tilt = 0.1, guess_f35 = 37.0;
  char rec[512];
  snprintf(rec, sizeof(rec),
           "vardel: longitude %f, latitude %f, height %f, direction %f, nick %f, tilt %f, "
           "focal_length_35mm %f, projection type 0, k0 0.000000, k1 0.000000, x0 0.000000",
           truth.longitude, truth.latitude, truth.view_height, guess_dir, guess_nick, guess_tilt,
           guess_f35);
  vt::set_comment(scene, rec);
  ImageMetaData start;
  ASSERT_EQ(start.load_image(scene.c_str()), 0);

  // The panorama the program starts with: the record's values as it reads them.
  auto guessed = [&](Panorama &p) {
    ASSERT_EQ(p.load_data(data.c_str()), 0);
    p.set_view_lat(start.latitude());
    p.set_view_long(start.longitude());
    p.set_view_height(start.height());
    p.set_projection(Camera::PROJECTION_RECTILINEAR);
    p.set_direction(start.direction());
    p.set_nick_angle(start.nick());
    p.set_tilt_angle(start.tilt());
    p.set_scale(800 * start.focal_length_35mm() / 35.0);
    p.set_distortion_params(0, 0, 0);
  };
  Panorama guess;
  guessed(guess);
  Hills *visible = guess.get_visible_hills();
  // Three hills to place, each with its true peak: inside the picture, 100 px apart,
  // and no other hill within 15 px of where the program draws it (the nearest hill wins the
  // pick; one screen pixel covers 3.8 picture pixels at 26 %).
  struct Pick {
    std::string name;
    double gx, gy, tx, ty; // drawn and true picture positions
  };
  std::vector<Pick> picks;
  for (const TruthPeak &p : truth.peaks) {
    const Hill *m = nullptr;
    for (int i = 0; i < visible->get_num(); i++)
      if (p.name == visible->get(i)->name && fabs(visible->get(i)->phi / deg - p.latitude) < 1e-6)
        m = visible->get(i);
    if (!m || (m->flags & (HILL_DUPLICATE | HILL_HIDDEN)) || fabs(m->x) > 330 || fabs(m->y) > 200 ||
        fabs(p.x) > 330 || fabs(p.y) > 200)
      continue;
    bool clear = true;
    for (int i = 0; i < visible->get_num() && clear; i++) {
      const Hill *o = visible->get(i);
      clear = o == m || hypot(o->x - m->x, o->y - m->y) > 15;
    }
    for (const Pick &k : picks)
      clear = clear && hypot(k.gx - m->x, k.gy - m->y) > 100;
    if (clear)
      picks.push_back({m->name, m->x, m->y, p.x, p.y});
    if (picks.size() == 3)
      break;
  }
  ASSERT_EQ(picks.size(), 3u);

  // Zoom by notches of the mouse wheel around the hill, from the fitted view (1:1 here: the
  // picture fits): 1.25⁻⁶ ≈ 26 %, 1 and 1.25⁵ ≈ 305 %.
  struct Row {
    const char *name;
    int notches; // > 0 zooms in (wheel up, button 4)
  } rows[] = {{"26 %", -6}, {"100 %", 0}, {"305 %", 5}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = std::string("zoom") + std::to_string(row.notches + 10) + ".jpg";
    const std::string picture = dir.file(name);
    std::ifstream src(scene, std::ios::binary);
    std::ofstream(picture, std::ios::binary) << src.rdbuf();

    vt::TempDir home;
    Desktop desktop(1920, 1200, home.path());
    ASSERT_TRUE(desktop.ready()) << "no desktop:" << desktop.failures();
    prepare_home(home);
    Program vardel({"-d", data, picture}, home.path());
    const std::string view = window(name + " .* vardel"), control = window("vardel controls");
    ASSERT_FALSE(view.empty() || control.empty())
        << "the windows did not show; the program " << vardel.state() << "; " << desktop.report();
    ASSERT_TRUE(settled(vardel, view, control));
    vardel.wait_idle();
    const Rect vi = inside_of(view);
    ViewTransform t;
    t.set_sizes(800, 533, vi.w, vi.h - status_h);
    t.fit();
    ASSERT_EQ(t.scale(), 1.0);

    // Where each hill must land: the picture position at the centre of the screen pixel it is
    // dropped on; a drop on the pixel it was made known on is no move, and it stays where the
    // camera draws it.
    std::vector<std::pair<double, double>> landed;
    for (const Pick &k : picks) {
      SCOPED_TRACE(k.name);
      focus(view);
      int u, v;
      ASSERT_TRUE(t.to_view(k.gx, k.gy, &u, &v));
      xdo({"mousemove", "--window", view, std::to_string(u), std::to_string(v)});
      if (row.notches != 0) {
        xdo({"click", "--repeat", std::to_string(std::abs(row.notches)), "--delay", "30",
             row.notches > 0 ? "4" : "5"});
        for (int i = 0; i < std::abs(row.notches); i++)
          t.zoom_at(row.notches > 0 ? 1.25 : 1 / 1.25, u, v);
      }
      vardel.wait_idle();
      ASSERT_TRUE(t.to_view(k.gx, k.gy, &u, &v));
      int tu, tv;
      ASSERT_TRUE(t.to_view(k.tx, k.ty, &tu, &tv));
      ASSERT_TRUE(u >= 0 && u < t.view_w() && v >= 0 && v < t.view_h()) << u << "," << v;
      ASSERT_TRUE(tu >= 0 && tu < t.view_w() && tv >= 0 && tv < t.view_h()) << tu << "," << tv;
      // Middle button: known; a left drag onto the true peak.
      xdo({"mousemove", "--window", view, std::to_string(u), std::to_string(v)});
      xdo({"click", "2"});
      xdo({"mousedown", "1"});
      xdo({"mousemove", "--window", view, std::to_string((u + tu) / 2),
           std::to_string((v + tv) / 2)});
      xdo({"mousemove", "--window", view, std::to_string(tu), std::to_string(tv)});
      xdo({"mouseup", "1"});
      vardel.wait_idle();
      double px = k.gx, py = k.gy;
      if (tu != u || tv != v)
        t.to_picture(tu, tv, &px, &py);
      landed.push_back({px, py});
      if (row.notches > 0 && &k == &picks.back())
        shot("zoom-305-placed");
      // Back to the whole picture for the next hill ('0': fit).
      xdo({"key", "0"});
      t.fit();
      vardel.wait_idle();
    }
    // "comp", File/Save Image in place, then quit.
    xdo({"mousemove", "--window", control, "330", "290"});
    xdo({"click", "1"});
    vardel.wait_idle();
    focus(control);
    xdo({"key", "ctrl+s"});
    focus(window("vardel")); // "Replace the original picture ...?": Return replaces it
    vardel.wait_idle();
    xdo({"key", "Return"});
    ASSERT_TRUE(wait_for([&] { return vt::comment_of(picture) != rec; }))
        << "the picture was not saved with a new record within 60 s";
    focus(control);
    xdo({"key", "ctrl+q"});
    EXPECT_EQ(vardel.wait(), 0) << "the program did not end with status 0 within 60 s";

    // The record is the fit of exactly the positions under the pointer (to the record's six
    // decimals), and near the true camera (within what whole screen pixels allow).
    Panorama expected;
    guessed(expected);
    Hills known;
    for (size_t i = 0; i < picks.size(); i++) {
      Hills *vis = expected.get_visible_hills();
      for (int j = 0; j < vis->get_num(); j++)
        if (picks[i].name == vis->get(j)->name && vis->get(j)->x == picks[i].gx) {
          vis->get(j)->x = landed[i].first;
          vis->get(j)->y = landed[i].second;
          known.add(vis->get(j));
        }
    }
    ASSERT_EQ(known.get_num(), 3);
    ASSERT_EQ(expected.calibrate(&known), 0);
    ImageMetaData md;
    ASSERT_EQ(md.load_image(picture.c_str()), 0);
    EXPECT_NEAR(md.direction(), expected.get_direction(), 2e-6);
    EXPECT_NEAR(md.nick(), expected.get_nick_angle(), 2e-6);
    EXPECT_NEAR(md.tilt(), expected.get_tilt_angle(), 2e-6);
    EXPECT_NEAR(md.focal_length_35mm(), expected.get_scale() * 35.0 / 800, 2e-6);
    const double loose = 1.0 / std::min(1.0, std::pow(1.25, row.notches));
    EXPECT_NEAR(md.direction(), truth.direction, 0.05 * loose);
    EXPECT_NEAR(md.nick(), truth.nick, 0.05 * loose);
    EXPECT_NEAR(md.focal_length_35mm(), truth.focal_length_35mm, 0.2 * loose);
  }
}

} // namespace
