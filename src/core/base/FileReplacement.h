// FileReplacement: how the program replaces a file it writes (pictures, panoramas, the renderer's
// outputs): a new file beside the target, filled, put on disk and renamed onto the target.

#ifndef VARDEL_FILEREPLACEMENT_H
#define VARDEL_FILEREPLACEMENT_H

#include <cstdio>
#include <string>
#include <sys/types.h>

/// One replacement of the file `target`. The target is never written in place: create() makes
/// a temporary file in the folder of the target (so on the same file system, which makes the
/// rename atomic) with the permission bits the target will have: those of the regular file it
/// replaces, else 0666 less the umask, as for any file created with fopen. The caller fills it
/// through fd(), stream() or, for a library that opens files by name, temporary_path(); sync()
/// puts it on disk; commit() renames it onto the target and flushes the folder. Until commit()
/// succeeds the target is the file it was; abort(), a failed commit() and the destructor of an
/// object not committed remove the temporary file, so a failed or given-up output leaves
/// nothing behind.
///
/// A target that is a symbolic link is written through: the links are followed (each relative
/// one from its own folder, at most 40 of them) to the path they end at, which need not exist
/// yet; the temporary file goes beside that path and is renamed onto it, and the links stay.
/// As Linux does for the links it follows, a link in a folder with the sticky bit that anybody
/// may write to (/tmp) is followed only when it belongs to the folder's owner or to the user.
///
/// The temporary file has no name while it is written where Linux allows it (O_TMPFILE, with
/// /proc mounted), so a process that ends in any way, even of SIGKILL, leaves nothing; it is
/// named "<folder>/<prefix>XXXXXX" only for the rename in commit(), or from the call of
/// temporary_path() on. Elsewhere it is made with that name exclusively (mkstemp). While a
/// named temporary file exists, SIGINT, SIGTERM and SIGHUP remove it before the signal takes
/// its course: a handler put in place with each temporary file removes every named temporary
/// file of the process, then calls the handler the program had for the signal or, when it had
/// none, ends the process of the signal (it is raised again with the default disposition). A
/// signal the program ignores stays ignored.
///
/// Failures are reported on standard error as "<step>: <system message>" (perror) with step
/// "fdopen", "chmod", "open", "fsync", "write", "link" or "rename", and those of create() as
/// Options says; a chain of links that does not end (a loop), cannot be read or may not be
/// followed is refused by create() with "<target>: <reason>" ("can't open <target>: <reason>"
/// with the sink rules).
/// Every call returns 0 on success and 1 on failure.
///
/// The target's path is resolved in one place (resolve_target), the temporary file is made in
/// one place (create_temporary) and removed in one place (remove_temporary).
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
  /// Path of the temporary file, for writers that open files by name (an unnamed file gets its
  /// name here; from then on it is handled by that name). Null for a target that is written
  /// directly, before create(), and after "link" was reported.
  const char *temporary_path();
  /// The target as given.
  const char *target() const { return target_.c_str(); }

  /// Writes all `n` bytes of `data` to fd() (a short write is continued, EINTR retried). 0 on
  /// success; 1 at the first failure (ENOSPC, EFBIG, no descriptor: EBADF) with errno set and
  /// nothing reported: callers name it in their own words.
  int write(const void *data, size_t n);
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
  /// Follows the links from target_ to the path the rename replaces, into resolved_. 1 after
  /// reporting a loop or a link that cannot be read.
  int resolve_target();
  /// Makes the temporary file beside `path`, unnamed if it can, else named (temporary_) and
  /// listed for the signal handler. The open descriptor, or -1 after reporting.
  int create_temporary(const std::string &path);
  /// An unnamed file (O_TMPFILE) with the bits `mode` in the folder of `path`; its second
  /// descriptor goes to unnamed_fd_. -1, reporting nothing, where that is not available.
  int create_unnamed(const std::string &path, mode_t mode);
  /// Gives the unnamed file, if any, a name beside the target (temporary_). 1 after reporting.
  int name_temporary();
  /// Removes the temporary file, named or not, if any, and forgets it.
  void remove_temporary();
  /// Reports a failure of create().
  void report_create_failure(const char *step) const;
  /// Reports a chain of links that is not followed, and why.
  void report_link_failure(const char *reason) const;

  std::string target_;    ///< the path as the caller gave it
  std::string resolved_;  ///< the path at the end of its links, set by create()
  std::string temporary_; ///< the named temporary file, or empty (none, unnamed, or direct)
  Options options_;
  int fd_;         ///< the open descriptor, or -1
  FILE *stream_;   ///< the stream on fd_, or null
  bool direct_;    ///< the target itself is open (a device or FIFO)
  int unnamed_fd_; ///< this object's own descriptor on the unnamed temporary file, or -1
  int slot_;       ///< the signal handler's entry for temporary_, or -1
};

#endif
