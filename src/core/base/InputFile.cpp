// The regular-file check of the program's inputs.

#include "InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Two ways to refuse anything but a regular file share one message: one examines the path alone,
// the other opens first and examines the descriptor.
static void report_not_regular(const char *path) {
  fprintf(stderr, "%s is not a regular file.\n", path);
}

int check_input_file(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || S_ISREG(st.st_mode))
    return 0;
  report_not_regular(path);
  return 1;
}

FILE *open_input_file(const char *path, const char *mode, bool quiet, int *not_regular) {
  int dummy;
  if (!not_regular)
    not_regular = &dummy;
  *not_regular = 0;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A socket cannot be opened at all (ENXIO); it is still refused as what it is.
    const int saved = errno;
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
      *not_regular = 1;
      if (!quiet)
        report_not_regular(path);
    }
    // The stat and the printing above may change errno, and the caller reads the reason of the
    // failed open from it.
    errno = saved;
    return nullptr;
  }
  struct stat st;
  // Examining the descriptor rather than the path ties the answer to the very file that will be
  // read, even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *not_regular = 1;
    if (!quiet)
      report_not_regular(path);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  FILE *fp =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
  // Without a stream nothing else owns the descriptor, so it is closed here; on success fclose
  // closes it.
  if (!fp) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return fp;
}
