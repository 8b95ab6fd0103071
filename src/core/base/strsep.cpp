// Fallback field splitter for C libraries without strsep; compiled empty where it exists.

#include "strsep.h"

#ifndef VARDEL_HAVE_STRSEP
extern "C" char *strsep(char **stringp, const char *delim) {
  char *s = *stringp;
  if (!s)
    return nullptr;
  char *end = s + strcspn(s, delim);
  if (*end) {
    *end = '\0';
    *stringp = end + 1;
  } else {
    *stringp = nullptr;
  }
  return s;
}
#endif
