// The row protocol of the image sinks and the file handling the JPEG and TIFF sinks share:
// a temporary file beside the target, moved onto it by a rename when the picture is complete.

#include "OutputImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

OutputImage::OutputImage() : W(0), H(0), line(0), initialized(0) {}

OutputImage::~OutputImage() {}

int OutputImage::init(int w, int h) {
  W = w;
  H = h;
  line = 0;
  int ret = init_internal();
  if (ret == 0)
    initialized = 1;
  return ret;
}

int OutputImage::set_pixel(int x, int r, int g, int b) {
  // A row beyond the H rows has nowhere to go: the preview would write past its picture.
  if (!initialized || x < 0 || x >= W || line >= H)
    return 1;
  return set_pixel_internal(x, r, g, b);
}

int OutputImage::next_line() {
  if (!initialized)
    return 1;
  if (line++ < H)
    return next_line_internal();
  return 1;
}

int OutputImage::done() {
  if (!initialized)
    return 1;
  next_line();
  return done_internal();
}

// ---- output files -------------------------------------------------------------------------

namespace {

// Directory part of `path` ("." for a bare name).
std::string directory_of(const char *path) {
  std::string copy = path;
  return dirname(&copy[0]);
}

// The permission bits a new output gets: those of the regular file at `path` it replaces,
// else 0666 less the process's umask, as for any newly created file.
mode_t output_mode(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

int OutputImage::open_output_file(const char *target, char **tmp_name) {
  *tmp_name = nullptr;
  struct stat st;
  if (stat(target, &st) == 0) {
    // An existing target must be one that may be written: not a directory, and writable as
    // opening it for writing would require.
    if (S_ISDIR(st.st_mode) || access(target, W_OK) != 0) {
      fprintf(stderr, "can't open %s\n", target);
      return -1;
    }
    if (!S_ISREG(st.st_mode)) {
      int fd = open(target, O_WRONLY | O_CLOEXEC);
      if (fd < 0)
        fprintf(stderr, "can't open %s\n", target);
      return fd;
    }
  }
  std::string templ = directory_of(target) + "/.vardelXXXXXX";
  char *name = strdup(templ.c_str());
  if (!name) {
    perror("strdup");
    return -1;
  }
  int fd = mkstemp(name);
  if (fd < 0) {
    fprintf(stderr, "can't open %s\n", target);
    free(name);
    return -1;
  }
  if (fchmod(fd, output_mode(target)) != 0) {
    perror("chmod");
    close(fd);
    unlink(name);
    free(name);
    return -1;
  }
  *tmp_name = name;
  return fd;
}

int OutputImage::sync_output_file(int fd, const char *tmp_name) {
  if (tmp_name && fsync(fd) != 0) {
    perror("fsync");
    return 1;
  }
  return 0;
}

int OutputImage::replace_target(const char *tmp_name, const char *target) {
  if (!tmp_name)
    return 0;
  if (rename(tmp_name, target) != 0) {
    perror("rename");
    unlink(tmp_name);
    return 1;
  }
  // Flush the directory so that the rename is on disk; best effort, the output is complete.
  int dir = open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}

void OutputImage::remove_temporary(const char *tmp_name) {
  if (tmp_name)
    unlink(tmp_name);
}
