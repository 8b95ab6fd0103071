// FileOutputImage: the file handling the JPEG and TIFF sinks share: the path, the row buffer,
// the temporary file that replaces the target, and the failure that ends an output.

#ifndef VARDEL_FILEOUTPUTIMAGE_H
#define VARDEL_FILEOUTPUTIMAGE_H

#include "OutputImage.h"

#include <cstddef>

class FileReplacement;

/// The file sinks never rewrite a file in place: they write through a FileReplacement, so a
/// failed or interrupted output leaves the target as it was. A sink's picture goes through
/// open_file (row, then the sink's own preparation, then create_file), its rows, and
/// commit_file once its stream is complete; fail() ends it at any point.
class FileOutputImage : public OutputImage {
protected:
  /// Keeps a copy of the path `f`. Nothing is opened yet.
  explicit FileOutputImage(const char *f);
  /// Gives up an unfinished file (the temporary file is removed), releases the row and the
  /// path. A sink closes its own stream (close_stream) in its destructor, before this runs.
  ~FileOutputImage() override;

  /// Starts a new picture: gives up an unfinished one (close_stream, then the file), then
  /// allocates the row of W × `bytes_per_pixel` bytes. 0 when the row is there;
  /// 1 without a path (perror "strdup") or without memory for the row.
  int open_file(size_t bytes_per_pixel);
  /// Creates the temporary file beside the path; 0 on success, else 1 with
  /// the row released.
  int create_file();
  /// Reports "can't write <path>" on standard error, closes the sink's stream, gives up the
  /// file and releases the row. Every later operation then fails.
  void fail();
  /// Renames the finished file onto the path: releases the row and the file. 0 on success; 1,
  /// with "can't write <path>" and the output failed, when the rename fails.
  int commit_file();
  /// The sink's own teardown of its encoder (threads, library handles) before the file is
  /// given up; called by open_file and fail.
  virtual void close_stream() {}

  unsigned char *row;      ///< the current row, owned (free()), or null
  char *file;              ///< owned copy of the output path
  FileReplacement *output; ///< the file being written, owned, or null
  bool failed;             ///< a library or file error ended this output

private:
  /// The row buffer: W × `bytes_per_pixel` zeroed bytes (at least one), allocated before the
  /// sink creates its file so that a row too large for memory leaves nothing behind. Null, with
  /// "can't write <file>: not enough memory for a row of <W> pixels" on standard error, when
  /// memory cannot hold it or its size does not fit in size_t. Freed with free().
  unsigned char *allocate_row(size_t bytes_per_pixel) const;
  /// `path` being replaced under the file sinks' rules
  /// (FileReplacement::Options::open_like_fopen), created; null when it could not be
  /// (FileReplacement reports why). Owned by the caller.
  static FileReplacement *create_replacement(const char *path);
};

#endif
