// Test helpers: temporary folders, file access, child processes, seeds.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Gives tests scratch folders, whole-file access, child processes and repeatable random seeds.
// Failures of folder creation, file access or pipe setup are recorded through ADD_FAILURE, so the
// helper still returns and the test goes on. The process runner prepares arguments and
// environment, forks, drains both output pipes and only then collects the exit status. Seeds
// depend on the test's name unless the environment overrides them.
extern char **environ;

namespace vt {

TempDir::TempDir() {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in a null byte.
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
  path_ = buf.data();
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  ::remove(path);
  // A nonzero result would stop the walk, so an entry that cannot be removed does not keep the
  // others.
  return 0;
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    // Make read-only folders that tests made writable again so their contents can go.
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null";
    if (system(cmd.c_str()) != 0) {
    }
    // FTW_DEPTH visits contents before their folder, which must be empty to be removed; FTW_PHYS
    // keeps symbolic links from leading the walk outside.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
}

void write_file(const std::string &path, const std::string &content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f)
    ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void copy_file(const std::string &from, const std::string &to) { write_file(to, read_file(from)); }

RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::map<std::string, std::string> &env, const std::string &cwd) {
  RunResult r;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return r;
  }
  // Everything the child needs is prepared before fork: it only calls async-signal-safe code.
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers refer into the strings of argv_s, which must stay unchanged until execve.
  std::vector<char *> argv_p;
  for (auto &a : argv_s)
    argv_p.push_back(const_cast<char *>(a.c_str()));
  argv_p.push_back(nullptr);
  std::vector<std::string> env_s;
  for (char **e = environ; *e; e++) {
    std::string entry(*e);
    // The entry "LANG=C" gives the key "LANG"; keys present in env are dropped here, and the next
    // loop adds back those with a value.
    std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key))
      env_s.push_back(entry);
  }
  for (auto &kv : env)
    if (!kv.second.empty())
      env_s.push_back(kv.first + "=" + kv.second);
  std::vector<char *> env_p;
  for (auto &e : env_s)
    env_p.push_back(const_cast<char *>(e.c_str()));
  env_p.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(126);
    // execve does not search PATH, so the program must be given as a path.
    execve(argv_p[0], argv_p.data(), env_p.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *dest[2] = {&r.out, &r.err};
  int open_fds = 2;
  // Both pipes are served together, since a child blocked on a full one could never finish the
  // other.
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        dest[i]->append(buf, n);
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished stream drops out.
        fds[i].fd = -1;
        open_fds--;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit with 3 gives 3, as does 127 after a failed execve.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult run_vardel(const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env, const std::string &cwd) {
  return run(VARDEL_BINARY, args, env, cwd);
}

uint32_t seed_for(const std::string &test_name) {
  const char *s = getenv("VARDEL_TEST_SEED");
  if (s && *s)
    return static_cast<uint32_t>(strtoul(s, nullptr, 0));
  // Unsigned arithmetic wraps modulo 2^32, so the hash is the same on each run.
  uint32_t h = 2166136261u; // FNV-1a
  for (unsigned char c : test_name)
    h = (h ^ c) * 16777619u;
  return h;
}

uint32_t test_seed() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  return seed_for(info ? std::string(info->test_suite_name()) + "." + info->name() : "");
}

std::mt19937 test_rng() { return std::mt19937(test_seed()); }

bool has_unnamed_files(const std::string &dir) {
#ifdef O_TMPFILE
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0)
    return false;
  close(fd);
  return true;
#else
  (void)dir;
  return false;
#endif
}

} // namespace vt
