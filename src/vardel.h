// The main program unit: command line, run modes and the file helpers the interactive callbacks use.

#ifndef VARDEL_VARDEL_H
#define VARDEL_VARDEL_H

/// Writes the usage text to standard error.
void usage();

/// The path "<inst_dir>/<name>" if that file exists, else "<run_dir>/../<name>" if that exists
/// (the program's own folder's parent, as in a build or source tree), else null. The result is
/// allocated with malloc; the caller frees it. The program's folder must be known (set by main).
char *file_installed_or_local(const char *inst_dir, const char *name);

/// 1 when `path` may be written: it does not exist, or the user chose "Overwrite" in the
/// question "<path> exists."; 0 when the user chose "Cancel" or closed the dialog.
int confirm_overwrite(const char *path);

#endif
