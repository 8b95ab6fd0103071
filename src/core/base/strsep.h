// strsep: the BSD field splitter, supplied by the program where the C library lacks it.

#ifndef VARDEL_STRSEP_H
#define VARDEL_STRSEP_H

#include <string.h>

#ifndef VARDEL_HAVE_STRSEP
/// Returns the text at *stringp up to the first byte found in `delim`, overwrites that byte with
/// a zero and advances *stringp behind it; with no delimiter left returns the rest and sets
/// *stringp to null; with *stringp null returns null.
extern "C" char *strsep(char **stringp, const char *delim);
#endif

#endif
