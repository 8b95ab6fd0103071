// ModelCheck: the checks an elevation model and every file it names pass before GDAL opens
// them, so that a hostile file can only be refused (ElevationModel::open).

#ifndef VARDEL_MODELCHECK_H
#define VARDEL_MODELCHECK_H

#include <gdal.h>

#include <map>
#include <set>
#include <string>
#include <vector>

/// The checks of a model and of every file it names before GDAL opens them: names GDAL would
/// take for something other than a file, files that are no regular files (a FIFO or a device
/// would block or never end), files of the operating system, the contents of VRTs, and the
/// block sizes of their sources. `why` holds the first reason to refuse the model. Every check
/// returns true when it passes, false (with `why` set) when the model is refused.
struct ModelCheck {
  std::string why;
  int block_cols = 1, block_rows = 1; ///< the largest blocks seen, cells
  std::set<std::string> seen;         ///< files already checked
  /// Per folder, the names of its entries that are neither regular files nor folders.
  std::map<std::string, std::vector<std::string>> odd_entries;

  /// Keeps `reason` in `why` unless an earlier one is kept; false.
  bool refuse(const std::string &reason);
  /// The local file (the archive, for a /vsizip/ member) a name GDAL is given stands for, in
  /// *local; false when the name is of something else.
  bool name(const std::string &n, std::string *local);
  /// The entries of `folder` that are neither regular files nor folders (links followed).
  const std::vector<std::string> &odd_in(const std::string &folder);
  /// A local file GDAL is to open: stat() says whether it is there (*exists), a folder or a
  /// regular file; anything else, a file of the operating system, and a file beside it that
  /// GDAL might read as a sidecar (x.tif.aux.xml, x.prj, x.tif.ovr: the entries starting with
  /// its name up to its first dot, and that name followed by a dot, in any case) and that is no
  /// regular file, are refused. *real_path, when given, gets the path with links resolved.
  bool local_file(const std::string &path, bool model, bool *exists,
                  std::string *real_path = nullptr);
  /// The largest blocks of a dataset's bands, their overviews and masks: refused above
  /// 128 MiB, else kept in block_cols and block_rows.
  bool blocks(GDALDatasetH ds);
  /// An ASCII grid is read once, row after row, and refused unless every row is there: GDAL's
  /// reader finds a row by reading the rows before it whose place it does not know, again for
  /// each of them, so that one row it cannot read makes the reads after it take exponential
  /// time.
  bool ascii_rows(GDALDatasetH ds);
  /// A file the model is or names (`model`: the model itself), to `depth` levels of VRTs.
  bool file(const std::string &n, bool model, int depth);
  /// The VRT `path`: its XML (through GDAL's parser, as GDAL reads it), each of its elements.
  bool vrt(const std::string &path, int depth);

  /// The last GDAL error without its trailing full stop, or "".
  static std::string gdal_message();
  /// `fallback` with the last GDAL error in parentheses, if any (without its full stop).
  static std::string gdal_reason(const char *fallback);
  /// Closes a dataset at the end of a scope.
  struct Dataset {
    GDALDatasetH ds;
    explicit Dataset(GDALDatasetH d) : ds(d) {}
    ~Dataset() {
      if (ds)
        GDALClose(ds);
    }
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;
  };
};

#endif
