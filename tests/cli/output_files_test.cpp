// vardel -s and the files around its output: a target that is a symbolic link is written
// through, and a stitch ended by a signal leaves the folder as it was, the earlier panorama
// included.

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const std::string demo = std::string(VARDEL_SOURCE_DIR) + "/data/demo/";

// Everything directly in `dir` as "name → what": links with their text, other entries with
// their type and, for files, their contents. Links are not followed.
std::map<std::string, std::string> listing(const std::string &dir) {
  std::map<std::string, std::string> m;
  DIR *d = opendir(dir.c_str());
  if (!d)
    return m;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name, path = dir + "/" + name;
    struct stat st;
    if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISLNK(st.st_mode)) {
      char text[PATH_MAX];
      ssize_t n = readlink(path.c_str(), text, sizeof(text));
      m[name] = "link " + std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      m[name] = S_ISREG(st.st_mode) ? "file " + vt::read_file(path) : "other";
    }
  }
  closedir(d);
  return m;
}

// -j and -t onto a link: the file at the end of the links gets the panorama, the links stay,
// no temporary file is left; a loop of links is refused and nothing is written. The folder
// holds "a" (where the links are) and "b" with an earlier b/pano.
TEST(OutputFilesCli, StitchThroughSymbolicLinks) {
  struct Row {
    const char *what;
    std::vector<std::pair<const char *, const char *>> links; // in a/, made in order
    const char *written;                                      // in b/, or null when refused
  } rows[] = {
      {"relative link into another folder", {{"link", "../b/pano"}}, "pano"},
      {"chain of two links", {{"second", "../b/pano"}, {"link", "second"}}, "pano"},
      {"dangling link", {{"link", "../b/new"}}, "new"},
      {"loop", {{"link", "other"}, {"other", "link"}}, nullptr},
  };
  for (const char *option : {"-j", "-t"})
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(option) + " " + row.what);
      vt::TempDir dir;
      ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
      vt::write_file(dir.file("b/pano"), "earlier panorama");
      for (const auto &link : row.links)
        ASSERT_EQ(symlink(link.second, dir.file(std::string("a/") + link.first).c_str()), 0);
      const auto links_before = listing(dir.file("a"));
      auto expected = listing(dir.file("b"));

      const std::string target = dir.file("a/link");
      vt::RunResult r =
          vt::run_vardel({"-s", option, target, "-w", "200", "-h", "50", demo + "demo.jpg"},
                         {{"HOME", dir.path()}});
      EXPECT_EQ(listing(dir.file("a")), links_before) << "the links stay";
      if (!row.written) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "can't open " + target + ": Too many levels of symbolic links\n");
        EXPECT_EQ(listing(dir.file("b")), expected);
        continue;
      }
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      const std::string out = dir.file(std::string("b/") + row.written);
      if (option == std::string("-j")) {
        vt::Pixels px = vt::decode_jpeg(out);
        EXPECT_EQ(px.width, 200);
        EXPECT_EQ(px.height, 50);
      } else {
        vt::TiffPicture t = vt::read_tiff(out);
        EXPECT_EQ(t.width, 200);
        EXPECT_EQ(t.height, 50);
      }
      expected[row.written] = "file " + vt::read_file(out);
      EXPECT_EQ(listing(dir.file("b")), expected) << "only the panorama changed";
    }
}

// A started vardel, its standard output and error going to a file outside the watched folder.
struct Started {
  pid_t pid = -1;
};

// Starts vardel with `args` in the environment of the test (HOME set to `home`), with the
// default disposition of every signal, standard output and error to `log`.
Started start_vardel(const std::vector<std::string> &args, const std::string &home,
                     const std::string &log) {
  std::vector<std::string> argv_s{VARDEL_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv_p;
  for (std::string &a : argv_s)
    argv_p.push_back(&a[0]);
  argv_p.push_back(nullptr);
  const std::string home_entry = "HOME=" + home;
  fflush(nullptr);
  Started s;
  s.pid = fork();
  if (s.pid == 0) {
    // The test's own dispositions (a shell may ignore SIGINT in background jobs) do not pass on.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    putenv(const_cast<char *>(home_entry.c_str()));
    execv(argv_p[0], argv_p.data());
    _exit(127);
  }
  return s;
}

// Whether process `pid` holds a file open in the folder `dir` (a path as /proc shows it, so
// with every link resolved): its output, named or not ("<dir>/#<inode> (deleted)").
bool has_file_open_in(pid_t pid, const std::string &dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(fds.c_str());
  if (!d)
    return false;
  bool found = false;
  while (struct dirent *e = readdir(d)) {
    char text[PATH_MAX];
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), text, sizeof(text));
    if (n > 0 && std::string(text, static_cast<size_t>(n)).rfind(dir + "/", 0) == 0)
      found = true;
  }
  closedir(d);
  return found;
}

// A large TIFF stitch (seconds of work) ended by a signal while it writes: the process ends of
// the signal, the folder is as it was (the earlier out.tif byte for byte) and no temporary file
// is left. SIGKILL can be cleaned up after by nobody: nothing is left only because the file has
// no name while it is written, where the file system allows that.
TEST(OutputFilesCli, InterruptedStitchLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    vt::TempDir dir, logs;
    if (sig == SIGKILL && !vt::has_unnamed_files(dir.path())) {
      printf("skipped SIGKILL: %s has no files without a name (O_TMPFILE)\n", dir.path().c_str());
      continue;
    }
    // A small earlier panorama.
    const std::string out = dir.file("out.tif");
    vt::RunResult first = vt::run_vardel(
        {"-s", "-t", out, "-w", "40", "-h", "10", demo + "demo.jpg"}, {{"HOME", logs.path()}});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto before = listing(dir.path());

    const std::string log = logs.file("log");
    Started s = start_vardel({"-s", "-t", out, "-w", "40000", "-h", "5000", demo + "demo.jpg",
                              demo + "demo-left.jpg", demo + "demo-right.jpg"},
                             logs.path(), log);
    ASSERT_GT(s.pid, 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    // Waits until the output is open (the pictures are loaded first), at most a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!has_file_open_in(s.pid, real)) {
      if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
        ended = true;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      kill(s.pid, sig);
      waitpid(s.pid, &status, 0);
    }
    ASSERT_FALSE(ended) << "vardel ended before the signal: " << vt::read_file(log);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << vt::read_file(log);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(listing(dir.path()), before);
  }
}

} // namespace
