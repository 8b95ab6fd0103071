// FileLookup: the installed file, else the one beside the program.

#include "FileLookup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// "<dir><sep><name>" in a newly allocated buffer, or null when memory is short.
static char *join_path(const char *dir, const char *sep, const char *name) {
  size_t len = strlen(dir) + strlen(sep) + strlen(name) + 1;
  char *path = static_cast<char *>(malloc(len));
  if (path)
    snprintf(path, len, "%s%s%s", dir, sep, name);
  return path;
}

char *file_installed_or_local(const char *run_dir, const char *inst_dir, const char *name) {
  struct stat st;
  char *path = join_path(inst_dir, "/", name);
  if (path && stat(path, &st) == 0)
    return path;
  free(path);
  path = join_path(run_dir ? run_dir : ".", "/../", name);
  if (path && stat(path, &st) == 0)
    return path;
  free(path);
  return nullptr;
}
