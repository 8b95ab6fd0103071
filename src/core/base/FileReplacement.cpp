// The safe replacement of a file: temporary file beside the target, fsync, rename, fsync of the
// folder. The order matters for a power loss: the data is on disk before the rename makes it
// the target, and the folder is flushed so that the rename itself is.
//
// Where the file system allows, the temporary file has no name while it is written (O_TMPFILE):
// a process that dies, even of SIGKILL, leaves nothing. It gets a name beside the target just
// before the rename (linkat through /proc/self/fd), or when a writer asks for one to open the
// file by name. A named temporary file is listed in a fixed table that a handler of SIGINT,
// SIGTERM and SIGHUP reads to remove it before the process ends of the signal.

#include "FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folder part of `path` ("." for a bare name), as dirname(3) gives it.
std::string folder_of(const std::string &path) {
  std::string copy = path;
  return dirname(&copy[0]);
}

// The permission bits a new file for `path` gets: those of the regular file there that it
// replaces, else 0666 less the process's umask, as fopen would give a new file.
mode_t replacement_mode(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// At most this many symbolic links are followed from the target, as many as Linux follows in
// one path lookup before it gives ELOOP.
const int max_links = 40;

// ---------------------------------------------------------------------------------------------
// Removal of named temporary files on SIGINT, SIGTERM and SIGHUP.
//
// The handler may run in any thread at any moment, so it reads only this static table: a slot
// is claimed (state busy) and its path written before it is made visible (state armed) with an
// atomic store, and a slot is armed only while its file exists. The table's size bounds the
// temporary files that exist at once with cleanup; one beyond it works without.

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
const int signal_count = sizeof(cleanup_signals) / sizeof(cleanup_signals[0]);

enum SlotState { slot_free = 0, slot_busy = 1, slot_armed = 2 };
// The slots are zero-initialised as static objects (state slot_free, which is 0), with no code
// run at start, so that a process touches their 64 KiB only when it makes a temporary file.
struct CleanupSlot {
  std::atomic<int> state;
  char path[PATH_MAX];
};
static_assert(slot_free == 0, "a zero-initialised slot is free");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

const int slot_count = 16;
CleanupSlot cleanup_slots[slot_count];
// The dispositions found when the handler was installed, in the order of cleanup_signals.
struct sigaction previous_actions[signal_count];

// Removes every armed temporary file, then lets the signal have the effect it would have had:
// the program's own handler runs, or the default disposition is restored and the signal raised
// again, so that the process ends of it (its parent sees WIFSIGNALED). Async-signal-safe: only
// atomic loads, unlink, sigaction and raise.
void remove_temporaries_on_signal(int sig, siginfo_t *info, void *context) {
  const int saved_errno = errno;
  for (CleanupSlot &slot : cleanup_slots)
    if (slot.state.load() == slot_armed)
      unlink(slot.path);
  int i = 0;
  while (i < signal_count && cleanup_signals[i] != sig)
    i++;
  if (i < signal_count) {
    // SIG_DFL and SIG_IGN are values of the handler whatever the flags say.
    const struct sigaction &old = previous_actions[i];
    if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      errno = saved_errno;
      if (old.sa_flags & SA_SIGINFO)
        old.sa_sigaction(sig, info, context);
      else
        old.sa_handler(sig);
      return;
    }
  }
  // The signal is blocked while its handler runs: the raised one arrives on return.
  struct sigaction fallback;
  memset(&fallback, 0, sizeof(fallback));
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);
  errno = saved_errno;
}

// Puts the handler in place for each of the signals where it is not: on the first temporary
// file, and again on a later one where the program has set a disposition of its own since. A
// signal that is ignored (nohup) stays ignored; a handler of the program's own is called after
// the files are removed.
void install_cleanup_handler() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = remove_temporaries_on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : cleanup_signals)
    sigaddset(&action.sa_mask, sig); // one of them at a time
  for (int i = 0; i < signal_count; i++) {
    struct sigaction current;
    if (sigaction(cleanup_signals[i], nullptr, &current) != 0)
      continue;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == remove_temporaries_on_signal)
      continue; // in place
    if (current.sa_handler == SIG_IGN)
      continue;
    // Not ours, so the handler does not read this entry until the sigaction below. System
    // calls are restarted after the signal as the program's own handler had it.
    previous_actions[i] = current;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    if (current.sa_handler != SIG_DFL)
      action.sa_flags = SA_SIGINFO | (current.sa_flags & SA_RESTART);
    sigaction(cleanup_signals[i], &action, nullptr);
  }
}

// Holds SIGINT, SIGTERM and SIGHUP back from the calling thread while it lives, so that a file
// made or removed and its slot change together for a signal to this thread.
class SignalsHeld {
public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
      sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
  sigset_t saved_;
};

// Claims a free slot for `path` (not armed yet); -1 when the table is full or the path too long.
int claim_slot(const std::string &path) {
  if (path.size() >= PATH_MAX)
    return -1;
  for (int i = 0; i < slot_count; i++) {
    int expected = slot_free;
    if (cleanup_slots[i].state.compare_exchange_strong(expected, slot_busy)) {
      memcpy(cleanup_slots[i].path, path.c_str(), path.size() + 1);
      return i;
    }
  }
  return -1;
}

void arm_slot(int slot) {
  if (slot >= 0)
    cleanup_slots[slot].state.store(slot_armed);
}

void free_slot(int slot) {
  if (slot >= 0)
    cleanup_slots[slot].state.store(slot_free);
}

// A name "<folder>/<prefix>XXXXXX" with six random letters or digits, as mkstemp makes them.
std::string random_name(const std::string &folder, const char *prefix) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string name = folder + "/" + prefix;
  for (int i = 0; i < 6; i++)
    name += letters[random() % (sizeof(letters) - 1)];
  return name;
}

// "/proc/self/fd/<fd>": the open file by a name that linkat can follow.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

FileReplacement::FileReplacement(const char *target) : FileReplacement(target, Options()) {}

FileReplacement::FileReplacement(const char *target, const Options &options)
    : target_(target), options_(options), fd_(-1), stream_(nullptr), direct_(false),
      unnamed_fd_(-1), slot_(-1) {}

FileReplacement::~FileReplacement() { abort(); }

int FileReplacement::resolve_target() {
  std::string path = target_;
  for (int links = 0;; links++) {
    struct stat st;
    // Not there (to be made), no link, or a lookup that fails: the later steps report it.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      resolved_ = path;
      return 0;
    }
    if (links == max_links) {
      report_link_failure(strerror(ELOOP));
      return 1;
    }
    // The rule Linux applies when it follows a link itself (fs.protected_symlinks): in a folder
    // that everybody may write to and that has the sticky bit (/tmp), only a link of the folder's
    // owner or of the process's user is followed, so that nobody else can point our output at a
    // file of the user's.
    struct stat folder;
    if (stat(folder_of(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
        (folder.st_mode & S_IWOTH) && st.st_uid != geteuid() && st.st_uid != folder.st_uid) {
      report_link_failure("symbolic link of another user in a shared folder");
      return 1;
    }
    char text[PATH_MAX];
    ssize_t n = readlink(path.c_str(), text, sizeof(text));
    if (n < 0 || n == static_cast<ssize_t>(sizeof(text))) {
      report_link_failure(strerror(n < 0 ? errno : ENAMETOOLONG));
      return 1;
    }
    // A relative link names a path from the link's own folder.
    const std::string next(text, static_cast<size_t>(n));
    path = next[0] == '/' ? next : folder_of(path) + "/" + next;
  }
}

void FileReplacement::report_link_failure(const char *reason) const {
  if (options_.open_like_fopen)
    fprintf(stderr, "can't open %s: %s\n", target_.c_str(), reason);
  else
    fprintf(stderr, "%s: %s\n", target_.c_str(), reason);
}

void FileReplacement::report_create_failure(const char *step) const {
  if (options_.open_like_fopen)
    fprintf(stderr, "can't open %s\n", target_.c_str());
  else
    perror(step);
}

int FileReplacement::create_unnamed(const std::string &path, mode_t mode) {
#ifdef O_TMPFILE
  int fd = open(folder_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1; // not supported here (EOPNOTSUPP, EISDIR, EINVAL) or failing: mkstemp says why
  // The file is named later through /proc/self/fd; without /proc it is not used.
  struct stat by_fd, by_name;
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0 || fstat(fd, &by_fd) != 0 || stat(descriptor_path(own).c_str(), &by_name) != 0 ||
      by_fd.st_ino != by_name.st_ino || fchmod(fd, mode) != 0) {
    if (own >= 0)
      ::close(own);
    ::close(fd);
    return -1;
  }
  unnamed_fd_ = own;
  return fd;
#else
  (void)path;
  (void)mode;
  return -1;
#endif
}

int FileReplacement::create_temporary(const std::string &path) {
  install_cleanup_handler();
  const mode_t mode = replacement_mode(path.c_str());
  int fd = create_unnamed(path, mode);
  if (fd >= 0)
    return fd;

  std::string templ = folder_of(path) + "/" + options_.temporary_prefix + "XXXXXX";
  char *name = strdup(templ.c_str());
  if (!name) {
    perror("strdup");
    return -1;
  }
  {
    SignalsHeld held;
    fd = mkstemp(name);
    if (fd >= 0) {
      temporary_ = name;
      slot_ = claim_slot(temporary_);
      arm_slot(slot_);
    }
  }
  if (fd < 0) {
    report_create_failure("mkstemp");
    free(name);
    return -1;
  }
  free(name);
  // mkstemp makes the file 0600; it gets its final bits now, before anything is in it.
  if (fchmod(fd, mode) != 0) {
    perror("chmod");
    ::close(fd);
    remove_temporary();
    return -1;
  }
  return fd;
}

int FileReplacement::name_temporary() {
  if (unnamed_fd_ < 0)
    return 0;
  const std::string from = descriptor_path(unnamed_fd_);
  const std::string folder = folder_of(resolved_);
  int error = EEXIST;
  // A name taken meanwhile is tried again with other letters, as mkstemp does.
  for (int attempt = 0; attempt < 100 && error == EEXIST; attempt++) {
    const std::string name = random_name(folder, options_.temporary_prefix);
    SignalsHeld held;
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      slot_ = claim_slot(temporary_);
      arm_slot(slot_);
      error = 0;
    } else {
      error = errno;
    }
  }
  // Once named, the file is handled by its name: a writer may put another file in its place.
  ::close(unnamed_fd_);
  unnamed_fd_ = -1;
  if (error != 0) {
    errno = error;
    perror("link");
    return 1;
  }
  return 0;
}

const char *FileReplacement::temporary_path() {
  if (name_temporary() != 0)
    return nullptr;
  return temporary_.empty() ? nullptr : temporary_.c_str();
}

void FileReplacement::remove_temporary() {
  if (unnamed_fd_ >= 0) {
    ::close(unnamed_fd_); // the unnamed file goes with its last descriptor
    unnamed_fd_ = -1;
  }
  if (!temporary_.empty()) {
    SignalsHeld held;
    unlink(temporary_.c_str());
    free_slot(slot_);
  }
  slot_ = -1;
  temporary_.clear();
}

int FileReplacement::create() {
  abort();
  if (resolve_target() != 0)
    return 1;
  const std::string &path = resolved_;
  if (options_.open_like_fopen) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      // An existing target must be one that may be written: not a folder, and writable as
      // opening it for writing would require.
      if (S_ISDIR(st.st_mode) || access(path.c_str(), W_OK) != 0) {
        report_create_failure("open");
        return 1;
      }
      if (!S_ISREG(st.st_mode)) {
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
          report_create_failure("open");
          return 1;
        }
        direct_ = true;
        return 0;
      }
    }
  }
  fd_ = create_temporary(path);
  return fd_ < 0 ? 1 : 0;
}

FILE *FileReplacement::stream() {
  if (!stream_ && fd_ >= 0) {
    stream_ = fdopen(fd_, "wb");
    if (!stream_)
      perror("fdopen");
  }
  return stream_;
}

int FileReplacement::release_descriptor() {
  int fd = stream_ ? -1 : fd_;
  if (!stream_)
    fd_ = -1;
  return fd;
}

int FileReplacement::write(const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  if (fd_ < 0) {
    errno = EBADF;
    return 1;
  }
  while (n > 0) {
    const ssize_t done = ::write(fd_, p, n);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0) {
      if (done == 0)
        errno = EIO;
      return 1;
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
  return 0;
}

int FileReplacement::sync() {
  if (stream_ && fflush(stream_) != 0)
    return 1;
  if (direct_ || (temporary_.empty() && unnamed_fd_ < 0))
    return 0;
  int fd = fd_ >= 0 ? fd_ : unnamed_fd_;
  if (fd < 0) {
    // Written by name or through a descriptor given away: open the file again.
    fd = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror("open");
      return 1;
    }
  }
  int bad = 0;
  if (fsync(fd) != 0) {
    perror("fsync");
    bad = 1;
  }
  if (fd != fd_ && fd != unnamed_fd_)
    ::close(fd);
  return bad;
}

int FileReplacement::close() {
  int bad = 0;
  if (stream_) {
    // A write that failed earlier leaves the error flag set even when the rest flushes.
    bad = ferror(stream_) != 0;
    bad = fclose(stream_) != 0 || bad;
    stream_ = nullptr;
    fd_ = -1;
  } else if (fd_ >= 0) {
    bad = ::close(fd_) != 0;
    fd_ = -1;
  }
  return bad;
}

int FileReplacement::commit() {
  if (close() != 0) {
    perror("write");
    abort();
    return 1;
  }
  if (direct_) {
    direct_ = false;
    return 0;
  }
  // An unnamed file gets its name now: it is named for as long as the rename takes.
  if (name_temporary() != 0) {
    abort();
    return 1;
  }
  if (temporary_.empty())
    return 1;
  {
    SignalsHeld held;
    if (rename(temporary_.c_str(), resolved_.c_str()) != 0) {
      perror("rename");
      remove_temporary();
      return 1;
    }
    // The name is the target's now: the slot goes, the file stays.
    free_slot(slot_);
    slot_ = -1;
    temporary_.clear();
  }
  // Flush the folder so that the rename is on disk; best effort, the output is complete.
  int dir = open(folder_of(resolved_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return 0;
}

void FileReplacement::abort() {
  int saved = errno; // callers report errors after giving up
  close();
  direct_ = false;
  remove_temporary();
  errno = saved;
}
