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

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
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
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The real program, started in the background and ended at the latest on destruction.
class Program {
public:
  /// Runs vardel with `args`, HOME and the working folder `home`.
  Program(const std::vector<std::string> &args, const std::string &home) {
    std::vector<std::string> argv_s{VARDEL_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s{"HOME=" + home};
    for (char **e = environ; *e; e++)
      if (strncmp(*e, "HOME=", 5) != 0)
        env_s.push_back(*e);
    std::vector<char *> argv_p, env_p;
    for (auto &a : argv_s)
      argv_p.push_back(&a[0]);
    argv_p.push_back(nullptr);
    for (auto &e : env_s)
      env_p.push_back(&e[0]);
    env_p.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      if (chdir(home.c_str()) != 0)
        _exit(126);
      execve(argv_p[0], argv_p.data(), env_p.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  /// Whether the program is still running.
  bool running() {
    if (ended_)
      return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !ended_;
  }
  /// Waits (up to 20 s) until the program has nothing to do: sleeping, in the event loop's
  /// wait, on ten samples in a row 10 ms apart. A dialog's nested event loop handles every
  /// event that has arrived before it returns to its caller, so a click sent right after the
  /// key that closes a chooser could reach the view before the choice has been applied.
  void wait_idle() {
    int sleeping = 0;
    for (int i = 0; i < 2000 && sleeping < 10 && running(); i++) {
      std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
      std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      size_t paren = all.rfind(')');
      char state = paren != std::string::npos && paren + 2 < all.size() ? all[paren + 2] : '?';
      sleeping = state == 'S' ? sleeping + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  /// The exit status once the program has ended within `seconds`, else -2.
  int wait(double seconds) {
    for (int i = 0; i < seconds * 100 && running(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended_ ? status_ : -2;
  }

private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// One xdotool command (with a time limit, so that a window that never appears fails the test
// instead of hanging it); its standard output.
std::string xdo(const std::vector<std::string> &args) {
  std::vector<std::string> a{"20", XDOTOOL};
  a.insert(a.end(), args.begin(), args.end());
  vt::RunResult r = vt::run(TIMEOUT, a);
  EXPECT_EQ(r.status, 0) << "xdotool";
  for (const auto &s : args)
    std::cerr << s << ' ';
  std::cerr << "-> " << r.out << r.err;
  return r.out;
}

// The ids of the shown windows whose whole name is `name` (a regular expression), waited for.
// A search that walks the window tree while another window is being destroyed (a dialog that
// just closed) can fail with BadWindow: such a search is tried again, up to five times.
std::string search_shown(const std::string &name) {
  const std::vector<std::string> args{"search", "--sync", "--onlyvisible", "--name",
                                      "^" + name + "$"};
  std::vector<std::string> a{"20", XDOTOOL};
  a.insert(a.end(), args.begin(), args.end());
  vt::RunResult r;
  for (int attempt = 0; attempt < 5; attempt++) {
    r = vt::run(TIMEOUT, a);
    if (r.status == 0 || r.err.find("BadWindow") == std::string::npos)
      break;
  }
  EXPECT_EQ(r.status, 0) << "xdotool search " << name << ": " << r.err;
  return r.out;
}

// The id of the shown window whose whole name is `name` (a regular expression), waited for.
std::string window(const std::string &name) {
  std::istringstream ids(search_shown(name));
  std::string id;
  ids >> id;
  return id;
}

// Whether a window whose whole name is `name` is shown now (no waiting).
bool shown(const std::string &name) {
  std::vector<std::string> a{"20", XDOTOOL, "search", "--onlyvisible", "--name", "^" + name + "$"};
  return vt::run(TIMEOUT, a).status == 0;
}

// Width and height of a window.
std::pair<int, int> size_of(const std::string &id) {
  std::string out = xdo({"getwindowgeometry", "--shell", id});
  int w = 0, h = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("WIDTH=", 0) == 0)
      w = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0)
      h = std::stoi(line.substr(7));
  }
  return {w, h};
}

// With VARDEL_GUI_SHOTS set to a folder, a screenshot of the whole screen goes there as
// <name>.png (ImageMagick's import), to look at what the test did.
void shot(const std::string &name) {
  const char *folder = getenv("VARDEL_GUI_SHOTS");
  if (folder && *folder)
    vt::run("/usr/bin/import", {"-window", "root", std::string(folder) + "/" + name + ".png"});
}

// The HOME of a run of the program: the file dialog is the toolkit's own, which the test
// types into, not the desktop's (the toolkit's option FNFCUsesGTK off in the user's toolkit
// preferences), and the chooser shows no preview (its preview runs the event loop from inside
// show(), before the chooser takes the keyboard).
void prepare_home(const vt::TempDir &dir) {
  const std::string fltk = dir.path() + "/.fltk", vendor = fltk + "/fltk.org";
  mkdir(fltk.c_str(), 0700);
  mkdir(vendor.c_str(), 0700);
  // The files as the toolkit's preferences write them: the root group "." first.
  const std::string head = "; FLTK preferences file format 1.0\n; vendor: fltk.org\n";
  vt::write_file(vendor + "/fltk.prefs",
                 head + "; application: fltk\n\n[.]\n\n[./options]\nFNFCUsesGTK:0\n");
  vt::write_file(vendor + "/filechooser.prefs",
                 head + "; application: filechooser\n\n[.]\npreview:0\n");
}

// Focuses the window `id`; keys typed afterwards go to it, as from the keyboard.
void focus(const std::string &id) { xdo({"windowfocus", "--sync", id}); }

// Types `name` into the file chooser that is up under `title` and accepts it. The chooser
// opens with its file name field selected, in the program's working folder or the folder of
// the proposed file, so the name alone replaces it; typing a whole path would meet the
// field's completion of folder names.
void choose_file(Program &vardel, const std::string &title, const std::string &name) {
  focus(window(title));
  vardel.wait_idle(); // the chooser's show() has finished: its field has the keyboard
  xdo({"type", "--delay", "5", name});
  xdo({"key", "Return"});
}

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
  guess.set_projection(ProjectionLSQ::PROJECTION_RECTILINEAR);
  guess.set_center_angle(guess_dir);
  guess.set_nick_angle(guess_nick);
  guess.set_tilt_angle(guess_tilt);
  guess.set_scale(800 * guess_f35 / 35.0);
  guess.set_distortion_params(0, 0, 0);
  Hills *visible = guess.get_visible_mountains();

  // Peaks to place: with a plain ASCII name that no other entry has (typed into the chooser)
  // and with no other hill's pick box near their guessed place.
  struct Pick {
    std::string name;
    int gx, gy;       // where the program draws it before the calibration (window pixels)
    int tx, ty;       // its true peak in the picture
    std::string line; // its line in the chooser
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
    for (int i = 0; i < guess.get_mountains()->get_num(); i++)
      if (p.name == guess.get_mountains()->get(i)->name)
        same_name++;
    for (int i = 0; i < visible->get_num(); i++)
      if (p.name == visible->get(i)->name)
        m = visible->get(i);
    if (!m || same_name != 1)
      continue;
    Pick k{p.name,
           400 + static_cast<int>(nearbyint(m->x)),
           static_cast<int>(nearbyint(266.5 + m->y)),
           400 + static_cast<int>(nearbyint(p.x)),
           static_cast<int>(nearbyint(266.5 + p.y)),
           ""};
    bool clear = k.gx > 15 && k.gx < 785 && k.gy > 30 && k.gy < 520 && k.tx > 15 && k.tx < 785;
    for (int i = 0; i < visible->get_num() && clear; i++) {
      const Hill *o = visible->get(i);
      if (o != m && fabs(400 + o->x - k.gx) < 5 && fabs(266.5 + o->y - k.gy) < 5)
        clear = false;
    }
    if (!clear)
      continue;
    char line[256];
    snprintf(line, sizeof(line), "%s (%dm)", m->name, static_cast<int>(m->height));
    k.line = line;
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
  // area is the whole screen) the control window keeps its 440 × 540 at the right edge and
  // the picture window takes the rest: 1280 − 440 − 2 · 16 px of frames and gap wide, 1024 −
  // 30 − 2 · 6 px high.
  prepare_home(dir);
  Program vardel({"-d", data}, dir.path());
  const std::string view = window("vardel"), control = window("vardel controls");
  ASSERT_EQ(size_of(control), std::make_pair(440, 540));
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
  xdo({"type", "--delay", "5", find.line});
  xdo({"key", "Return"});
  vardel.wait_idle();

  vardel.wait_idle();
  shot("placed");
  // "comp", then File/Save Image.
  xdo({"mousemove", "--window", control, "330", "290"});
  xdo({"click", "1"});
  vardel.wait_idle();
  shot("calibrated");
  // Saved onto the picture itself: the chooser proposes it, Return takes it, and Return
  // answers "Overwrite" to the question that it exists.
  const vt::Pixels pixels = vt::decode_jpeg(picture);
  focus(control);
  xdo({"key", "ctrl+s"});
  focus(window("Save Image As\\?"));
  vardel.wait_idle();
  xdo({"key", "Return"});
  focus(window("vardel")); // the question, titled with the program's name
  vardel.wait_idle();
  xdo({"key", "Return"});
  for (int i = 0; i < 500 && vt::comment_of(picture) == rec; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(vt::comment_of(picture), rec);
  // File/Quit ends the program with status 0.
  focus(control);
  xdo({"key", "ctrl+q"});
  EXPECT_EQ(vardel.wait(20), 0);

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
  fitted.set_center_angle(md.direction());
  fitted.set_nick_angle(md.nick());
  fitted.set_tilt_angle(md.tilt());
  fitted.set_scale(800 * md.focal_length_35mm() / 35.0);
  int compared = 0;
  for (const TruthPeak &p : truth.peaks) {
    Hills *v = fitted.get_visible_mountains();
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
    EXPECT_EQ(vardel.wait(20), 0);
  }
  {
    Program vardel({"-d", data, "-v", "Fluchtkogel", "nopos.jpg"}, dir.path());
    const std::string pic = window("nopos\\.jpg .* vardel");
    window("vardel controls");
    vardel.wait_idle();
    EXPECT_FALSE(shown("Choose Viewpoint"));
    // Saved (onto itself, as proposed), the picture now carries the viewpoint's position.
    focus(pic);
    xdo({"key", "ctrl+s"});
    focus(window("Save Image As\\?"));
    vardel.wait_idle();
    xdo({"key", "Return"});
    focus(window("vardel")); // "... exists.": Return is "Overwrite"
    vardel.wait_idle();
    xdo({"key", "Return"});
    vardel.wait_idle();
    focus(pic);
    xdo({"key", "ctrl+q"});
    EXPECT_EQ(vardel.wait(20), 0);
    ImageMetaData saved;
    ASSERT_EQ(saved.load_image(picture.c_str()), 0);
    EXPECT_NEAR(saved.latitude(), 46.858227, 1e-6);
    EXPECT_NEAR(saved.longitude(), 10.7922, 1e-6);
  }
}

} // namespace
