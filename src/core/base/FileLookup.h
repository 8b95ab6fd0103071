// FileLookup: where the program finds the files it ships with (the data file, the README),
// installed below the prefix or beside the program in a build or source tree.

#ifndef VARDEL_FILELOOKUP_H
#define VARDEL_FILELOOKUP_H

/// The path "<inst_dir>/<name>" if that file exists, else "<run_dir>/../<name>" if that exists
/// (the program's own folder's parent, as in a build or source tree; "." when run_dir is null),
/// else null. The result is allocated with malloc; the caller frees it.
char *file_installed_or_local(const char *run_dir, const char *inst_dir, const char *name);

#endif
