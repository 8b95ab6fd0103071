// FileReplacement: how the program replaces a file it writes (pictures, panoramas, the renderer's
// outputs): a new file beside the target, filled, put on disk and renamed onto the target.

#ifndef VARDEL_FILEREPLACEMENT_H
#define VARDEL_FILEREPLACEMENT_H

#include <cstdio>
#include <string>

/// One replacement of the file `target`. The target is never written in place: create() makes
/// a temporary file "<folder of the target>/<prefix>XXXXXX" (exclusively, so in the same folder
/// and on the same file system, which makes the rename atomic) with the permission bits the
/// target will have: those of the regular file it replaces, else 0666 less the umask, as for
/// any file created with fopen. The caller fills it through fd(), stream() or, for a library
/// that opens files by name, temporary_path(); sync() puts it on disk; commit() renames it onto
/// the target and flushes the folder. Until commit() succeeds the target is the file it was;
/// abort(), a failed commit() and the destructor of an object not committed remove the
/// temporary file, so a failed or given-up output leaves nothing behind.
///
/// Failures are reported on standard error as "<step>: <system message>" (perror) with step
/// "fdopen", "chmod", "open", "fsync", "write" or "rename", and those of create() as Options
/// says.
/// Every call returns 0 on success and 1 on failure.
///
/// The target's path is resolved in one place (resolved_target), the temporary file is made in
/// one place (create_temporary) and removed in one place (remove_temporary): rules for
/// symbolic links, signals and files without a name belong there.
class FileReplacement {
public:
  /// What differs between the program's outputs.
  struct Options {
    /// Start of the temporary file's name in the target's folder; six random characters follow.
    const char *temporary_prefix = ".vardel";
    /// The image sinks' rules, which follow what opening the target for writing would do:
    /// an existing target that is a folder or may not be written is refused, and every failure
    /// of create() is reported as "can't open <target>"; an existing target that is no regular
    /// file (a device such as /dev/null, a FIFO) is written directly, since a rename would put
    /// a file in its place. Without them, create() reports "mkstemp: <system message>" and
    /// always writes a temporary file.
    bool open_like_fopen = false;
  };

  /// Keeps a copy of the path `target`; nothing is made yet.
  explicit FileReplacement(const char *target);
  FileReplacement(const char *target, const Options &options);
  /// Gives up a replacement that was not committed (as abort()).
  ~FileReplacement();
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

  /// Makes the temporary file (or opens a device target directly), open for writing. A second
  /// call gives up the first file.
  int create();
  /// The open descriptor, owned by this object; -1 before create(), after close() and after
  /// release_descriptor().
  int fd() const { return fd_; }
  /// The descriptor as a stdio stream, made on the first call ("wb") and owned by this object
  /// (fd() then belongs to it). Null when there is no descriptor or after "fdopen" was reported.
  FILE *stream();
  /// Hands the descriptor to a library that closes it itself (libtiff). -1 when there is none.
  int release_descriptor();
  /// Path of the temporary file, for writers that open files by name; null for a target that
  /// is written directly and before create().
  const char *temporary_path() const { return temporary_.empty() ? nullptr : temporary_.c_str(); }
  /// The target as given.
  const char *target() const { return target_.c_str(); }

  /// Writes what the stream holds and flushes the temporary file to disk: through the open
  /// descriptor, else through the file opened anew by name ("open" when that fails). Nothing
  /// for a target written directly. A write error of the stream fails silently with errno set,
  /// for the caller to report in its words.
  int sync();
  /// Closes the stream or descriptor, if any (the file stays). 1 when closing reported an error
  /// or a write to the stream had failed before (errno from the last failure; nothing
  /// reported: callers name it in their own words).
  int close();
  /// Closes what is still open ("write" when that fails), then renames the temporary file onto
  /// the target and flushes the folder (best effort: the output is complete). After any
  /// failure the temporary file is removed.
  int commit();
  /// Closes what is open and removes the temporary file. Safe to call at any time.
  void abort();

private:
  /// The path the rename replaces and whose folder receives the temporary file.
  static std::string resolved_target(const std::string &target);
  /// Makes the temporary file beside `path`; its name goes to temporary_. -1 after reporting.
  int create_temporary(const std::string &path);
  /// Removes the temporary file, if any, and forgets its name.
  void remove_temporary();
  /// Reports a failure of create().
  void report_create_failure(const char *step) const;

  std::string target_;    ///< the path as the caller gave it
  std::string temporary_; ///< the temporary file, or empty (none, or the target written directly)
  Options options_;
  int fd_;       ///< the open descriptor, or -1
  FILE *stream_; ///< the stream on fd_, or null
  bool direct_;  ///< the target itself is open (a device or FIFO)
};

#endif
