// vardel -s without a file output, on a virtual X server: the preview window shows the
// panorama under the first picture's file name, and the program ends with status 0 when the
// window is closed (Escape, sent with xdotool; there is no window manager).

#include "Angles.h"
#include "GuiDriver.h"
#include "PictureSupport.h"
#include "SyntheticScene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// vardel started in the background, its standard error going to a file.
class Background {
public:
  Background(const std::vector<std::string> &args, const std::string &err_file,
             const std::string &home) {
    std::vector<std::string> argv_s{VARDEL_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv_p;
    for (auto &a : argv_s)
      argv_p.push_back(const_cast<char *>(a.c_str()));
    argv_p.push_back(nullptr);
    const std::string home_env = "HOME=" + home;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      putenv(const_cast<char *>(home_env.c_str()));
      execv(argv_p[0], argv_p.data());
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ > 0 && status_ == -2) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  /// The exit status once the program has ended within `seconds`, else -2 (still running);
  /// -1 if it died of a signal.
  int wait_for_exit(double seconds = 60) {
    wait_for([this] { return !running(); }, seconds);
    return status_;
  }
  /// Whether the program is still running.
  bool running() {
    int st;
    if (status_ == -2 && waitpid(pid_, &st, WNOHANG) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_ == -2;
  }
  /// Whether the program, once it has come to rest in its event loop (waited for up to 60 s),
  /// is still running.
  bool waits_in_its_event_loop() {
    return asleep({pid_}, [this] { return running(); }) && running();
  }

private:
  pid_t pid_ = -1;
  int status_ = -2;
};

// A screenshot of a window: width, height and RGB bytes, read from a PPM that ImageMagick's
// import writes.
struct Shot {
  int w = 0, h = 0;
  std::string rgb;
  const unsigned char *at(int x, int y) const {
    return reinterpret_cast<const unsigned char *>(&rgb[(static_cast<size_t>(y) * w + x) * 3]);
  }
};

Shot screenshot(const std::string &window, const std::string &file) {
  Shot s;
  vt::RunResult r = vt::run(IMPORT, {"-window", window, "-depth", "8", "ppm:" + file});
  if (r.status != 0)
    return s;
  std::string ppm = vt::read_file(file);
  int maxval = 0, used = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &s.w, &s.h, &maxval, &used) != 3 || maxval != 255)
    return Shot();
  s.rgb = ppm.substr(used + 1); // one whitespace byte after the maximum value
  if (s.rgb.size() != static_cast<size_t>(s.w) * s.h * 3)
    return Shot();
  return s;
}

// The id of the window named exactly `name`, waiting up to 60 s for it to appear.
std::string find_window(const std::string &name) {
  vt::RunResult r =
      vt::run(TIMEOUT, {"60", XDOTOOL, "search", "--sync", "--name", "^" + name + "$"});
  std::string id = r.out.substr(0, r.out.find('\n'));
  return r.status == 0 ? id : "";
}

// Focuses the window and presses Escape in it, which closes an FLTK window.
void close_window(const std::string &id) {
  vt::run(XDOTOOL, {"windowfocus", "--sync", id});
  vt::run(XDOTOOL, {"key", "Escape"});
}

// The panorama: 100° to 140° over 200 columns and 60 rows; a white cylindrical picture at the
// same scale centred on 120° covers columns 80 … 119 and rows 15 … 44.
const int W = 200, H = 60;

class StitchPreview : public ::testing::Test {
protected:
  void SetUp() override {
    vt::Camera cam;
    cam.projection = 1;
    cam.width = 40;
    cam.height = 30;
    cam.direction = 120;
    cam.scale = W / (40 * angles::pi / 180.0);
    picture = dir.file("white.jpg");
    vt::write_jpeg(picture, 40, 30, [](int, int) { return 0xffffffu; });
    vt::set_comment(picture, cam.record());
    vt::set_exif(picture, {{"Exif.Image.Software", "vardel test"}});
  }
  vt::TempDir dir;
  std::string picture;
};

TEST_F(StitchPreview, ShowsThePanoramaUntilClosed) {
  Background vardel(
      {"-s", "-w", std::to_string(W), "-h", std::to_string(H), "-r", "100,140", picture},
      dir.file("err"), dir.path());
  const std::string id = find_window("white.jpg");
  ASSERT_NE(id, "") << "no window titled with the picture's file name";
  // The stitch is done in a moment; wait for the window to show it (at most 60 s).
  Shot s;
  wait_for([&] {
    s = screenshot(id, dir.file("shot.ppm"));
    return s.w == W && s.h == H && s.at(100, 30)[0] > 250;
  });
  ASSERT_EQ(s.w, W);
  ASSERT_EQ(s.h, H);
  for (int c = 0; c < 3; c++) {
    EXPECT_GE(s.at(100, 30)[c], 250) << "covered: the white picture";
    EXPECT_GE(s.at(81, 16)[c], 250) << "covered, near the picture's corner";
    EXPECT_EQ(s.at(20, 30)[c], 0) << "not covered: black";
    EXPECT_EQ(s.at(100, 5)[c], 0) << "above the picture: black";
  }
  EXPECT_TRUE(vardel.waits_in_its_event_loop()) << "the window stays until it is closed";
  close_window(id);
  EXPECT_EQ(vardel.wait_for_exit(), 0) << "no exit with status 0 within 60 s of the close";
  EXPECT_EQ(vt::read_file(dir.file("err")), "");
}

// Without pictures the preview is black and the window takes the program's name.
TEST_F(StitchPreview, NoPictures) {
  Background vardel({"-s", "-w", "40", "-h", "20"}, dir.file("err"), dir.path());
  const std::string id = find_window("vardel");
  ASSERT_NE(id, "");
  const std::string black(40 * 20 * 3, '\0');
  Shot s;
  wait_for([&] {
    s = screenshot(id, dir.file("shot.ppm"));
    return s.rgb == black;
  });
  ASSERT_EQ(s.w, 40);
  ASSERT_EQ(s.h, 20);
  EXPECT_EQ(s.rgb, black);
  close_window(id);
  EXPECT_EQ(vardel.wait_for_exit(), 0) << "no exit with status 0 within 60 s of the close";
  EXPECT_EQ(vt::read_file(dir.file("err")), "");
}

} // namespace
