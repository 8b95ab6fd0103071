// Driving the real program on a virtual X server with xdotool: the program run in the
// background, xdotool's commands with a time limit, windows found by their names, the HOME of a
// run with the toolkit's own file dialog, screenshots on request. Included by the programs of
// tests/gui, which define XDOTOOL and TIMEOUT (the programs' paths).

#ifndef VARDEL_TESTS_GUI_DRIVER_H
#define VARDEL_TESTS_GUI_DRIVER_H

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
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
#include <utility>
#include <vector>

extern char **environ;

namespace {

// Whether the processes `pids` come to rest within 60 s: all of them sleeping (state S of
// /proc/<pid>/stat, a program waiting in its event loop) on ten samples in a row 10 ms apart,
// as long as `alive()`.
template <class Alive> bool asleep(const std::vector<pid_t> &pids, Alive alive) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int sleeping = 0;
  while (sleeping < 10 && alive()) {
    if (std::chrono::steady_clock::now() > give_up)
      return false;
    bool all = true;
    for (pid_t pid : pids) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      size_t paren = s.rfind(')');
      all = all && paren != std::string::npos && paren + 2 < s.size() && s[paren + 2] == 'S';
    }
    sleeping = all ? sleeping + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What process `pid` is doing, for failure messages: its state (R running, S sleeping, ...)
// and the kernel function it waits in, or "ended".
inline std::string process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat"),
      wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>()), w;
  const size_t paren = s.rfind(')');
  if (paren == std::string::npos || paren + 2 >= s.size())
    return "ended";
  std::getline(wchan, w);
  return std::string("state ") + s[paren + 2] + " in " + (w.empty() ? "?" : w);
}

// The processes of the desktop the program runs on, which its input passes through: the X
// server (with-xvfb or the test's own desktop names it in VARDEL_DESKTOP_PIDS) and a window
// manager, whose button grabs hold the server's pointer events until it has answered.
inline std::vector<pid_t> desktop_pids() {
  std::vector<pid_t> pids;
  const char *list = getenv("VARDEL_DESKTOP_PIDS");
  std::istringstream in(list ? list : "");
  for (pid_t pid; in >> pid;)
    pids.push_back(pid);
  return pids;
}

// Polls `done` every 20 ms until it holds, up to `seconds`; whether it held.
template <class Done> bool wait_for(Done done, double seconds = 60) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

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
      signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return !ended_;
  }
  /// Waits (up to 60 s, on a machine busy with other builds and tests) until the program has
  /// nothing to do: it and the desktop's processes sleeping, in their event loops' waits, on
  /// ten samples in a row 10 ms apart; a failure of the test if they never are. The program
  /// alone at rest is not enough: input sent with xdotool may still wait in the server, or in
  /// the server for the window manager to release a button press it grabbed. A dialog's nested
  /// event loop handles every event that has arrived before it returns to its caller, so a
  /// click sent right after the key that closes a chooser could reach the view before the
  /// choice has been applied.
  /// What the program is doing, for failure messages.
  std::string state() {
    if (running())
      return process_state(pid_);
    return signal_ ? "died of signal " + std::to_string(signal_) + " (" + strsignal(signal_) + ")"
                   : "ended with status " + std::to_string(status_);
  }
  void wait_idle() {
    std::vector<pid_t> pids = desktop_pids();
    pids.push_back(pid_);
    if (!asleep(pids, [this] { return running(); }))
      ADD_FAILURE() << "the program and its desktop did not come to rest within 60 s";
  }
  /// The exit status once the program has ended, waiting up to `seconds`; else -2 (still
  /// running). -1 if it died of a signal.
  int wait(double seconds = 60) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended_ ? status_ : -2;
  }

private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  int signal_ = 0; ///< the signal the program died of, 0 if it exited
};

// One xdotool command (with a time limit of 60 s, so that a window that never appears or never
// takes the focus fails the test instead of hanging it); its standard output.
inline std::string xdo(const std::vector<std::string> &args) {
  std::vector<std::string> a{"60", XDOTOOL};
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
inline std::string search_shown(const std::string &name) {
  const std::vector<std::string> args{"search", "--sync", "--onlyvisible", "--name",
                                      "^" + name + "$"};
  // Up to 60 s: a program starting on a machine busy with other tests can take long to map.
  std::vector<std::string> a{"60", XDOTOOL};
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
inline std::string window(const std::string &name) {
  std::istringstream ids(search_shown(name));
  std::string id;
  ids >> id;
  return id;
}

// Whether a window whose whole name is `name` is shown now (no waiting).
inline bool shown(const std::string &name) {
  std::vector<std::string> a{"20", XDOTOOL, "search", "--onlyvisible", "--name", "^" + name + "$"};
  return vt::run(TIMEOUT, a).status == 0;
}

// Width and height of a window.
inline std::pair<int, int> size_of(const std::string &id) {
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
inline void shot(const std::string &name) {
  const char *folder = getenv("VARDEL_GUI_SHOTS");
  if (folder && *folder)
    vt::run("/usr/bin/import", {"-window", "root", std::string(folder) + "/" + name + ".png"});
}

// The HOME of a run of the program: the file dialog is the toolkit's own, which the test
// types into, not the desktop's (the toolkit's option FNFCUsesGTK off in the user's toolkit
// preferences), and the chooser shows no preview (its preview runs the event loop from inside
// show(), before the chooser takes the keyboard).
inline void prepare_home(const vt::TempDir &dir) {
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
inline void focus(const std::string &id) { xdo({"windowfocus", "--sync", id}); }

// Types `name` into the file chooser that is up under `title` and accepts it. The chooser
// opens with its file name field selected, in the program's working folder or the folder of
// the proposed file, so the name alone replaces it; typing a whole path would meet the
// field's completion of folder names.
inline void choose_file(Program &vardel, const std::string &title, const std::string &name) {
  focus(window(title));
  vardel.wait_idle(); // the chooser's show() has finished: its field has the keyboard
  xdo({"type", "--delay", "5", name});
  xdo({"key", "Return"});
}

} // namespace

#endif
