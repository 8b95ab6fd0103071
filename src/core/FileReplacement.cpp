// The safe replacement of a file: temporary file beside the target, fsync, rename, fsync of the
// folder. The order matters for a power loss: the data is on disk before the rename makes it
// the target, and the folder is flushed so that the rename itself is.

#include "FileReplacement.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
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

} // namespace

FileReplacement::FileReplacement(const char *target) : FileReplacement(target, Options()) {}

FileReplacement::FileReplacement(const char *target, const Options &options)
    : target_(target), options_(options), fd_(-1), stream_(nullptr), direct_(false) {}

FileReplacement::~FileReplacement() { abort(); }

std::string FileReplacement::resolved_target(const std::string &target) { return target; }

void FileReplacement::report_create_failure(const char *step) const {
  if (options_.open_like_fopen)
    fprintf(stderr, "can't open %s\n", target_.c_str());
  else
    perror(step);
}

int FileReplacement::create_temporary(const std::string &path) {
  std::string templ = folder_of(path) + "/" + options_.temporary_prefix + "XXXXXX";
  char *name = strdup(templ.c_str());
  if (!name) {
    perror("strdup");
    return -1;
  }
  int fd = mkstemp(name);
  if (fd < 0) {
    report_create_failure("mkstemp");
    free(name);
    return -1;
  }
  temporary_ = name;
  free(name);
  // mkstemp makes the file 0600; it gets its final bits now, before anything is in it.
  if (fchmod(fd, replacement_mode(path.c_str())) != 0) {
    perror("chmod");
    ::close(fd);
    remove_temporary();
    return -1;
  }
  return fd;
}

void FileReplacement::remove_temporary() {
  if (!temporary_.empty())
    unlink(temporary_.c_str());
  temporary_.clear();
}

int FileReplacement::create() {
  abort();
  const std::string path = resolved_target(target_);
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

int FileReplacement::sync() {
  if (stream_ && fflush(stream_) != 0)
    return 1;
  if (direct_ || temporary_.empty())
    return 0;
  int fd = fd_;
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
  if (fd != fd_)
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
  if (temporary_.empty())
    return 1;
  const std::string path = resolved_target(target_);
  if (rename(temporary_.c_str(), path.c_str()) != 0) {
    perror("rename");
    remove_temporary();
    return 1;
  }
  temporary_.clear();
  // Flush the folder so that the rename is on disk; best effort, the output is complete.
  int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
