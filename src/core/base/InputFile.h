// InputFile: the check that a file the program reads is a regular file, so that a FIFO, a
// device such as /dev/zero, a directory or a socket is refused instead of blocking the program
// or feeding it without end.

#ifndef VARDEL_INPUTFILE_H
#define VARDEL_INPUTFILE_H

#include <cstdio>

/// Checks the file `path` names (after symbolic links) without opening it. 0 when it is a
/// regular file, and also when it cannot be examined at all (missing, no permission): whoever
/// opens it then reports that as for any file. 1 when it is something else, after printing
/// "<path> is not a regular file." on standard error. For readers that open files by name
/// (exiv2); a reader with a descriptor of its own uses open_input_file.
int check_input_file(const char *path);

/// Opens `path` for reading as a stdio stream with `mode` ("r" or "rb") and checks on the open
/// descriptor that it is a regular file. The descriptor is opened without blocking, so that
/// opening a FIFO returns at once, and is made blocking again for the reads. Returns the stream
/// (the caller closes it) or null: with `*not_regular` 0 and errno as open() left it when the
/// file cannot be opened (nothing is printed), with `*not_regular` 1 when it is not a regular
/// file, after printing "<path> is not a regular file." on standard error unless `quiet`.
/// `not_regular` may be null.
FILE *open_input_file(const char *path, const char *mode, bool quiet, int *not_regular);

#endif
