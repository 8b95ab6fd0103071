// HillStore: the hills of the data files, indexed by 1° tiles of latitude and longitude, so that
// a viewpoint touches only the hills near enough to be seen; the index of a large file is kept
// in a cache file and read back instead of the text.

#ifndef VARDEL_HILLSTORE_H
#define VARDEL_HILLSTORE_H

#include "Hill.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

/// Owns the hills of every data file loaded. Each file's records are grouped into tiles of
/// 1° × 1° (latitude from −90°, longitude from −180°, both in degrees; a record whose latitude
/// is not a number in [−90°, 90°] or whose longitude is not one in [−360°, 360°] goes to a tile
/// of its own that every query returns). Per tile the index keeps the highest height, so a
/// query can drop every tile whose hills cannot pass the close test height / s > ratio from a
/// viewpoint, s being the horizontal distance (Panorama): a hill at central angle θ from the
/// viewpoint has s ≥ b·sin θ up to θ = 90° (b the polar radius; the bound below keeps a margin
/// of 2 % and 0.3° for the ellipsoid), and a hill beyond 90° lies below the viewpoint's horizon
/// by far and is never close.
///
/// The store is the one owner of the data files' hills: nothing else deletes them. A Panorama
/// holds its picture's store and destroys it, with the hills, when it is destroyed itself.
///
/// The hills are made (as Hill objects, which the store owns and keeps until it is destroyed)
/// only when a query first returns their tile, so a file of a million hills costs memory only for
/// the tiles in use. Duplicates are marked per file when it is read (Hills::mark_duplicates'
/// rule over the file's records in descending latitude, equal latitudes in file order).
///
/// A file of at least `cache_min_bytes` is indexed once: the index (positions, earth-centred
/// vectors, duplicate marks, names, tiles; layout in HillIndex.h) goes to a cache file
/// "hills-<hash of the path>.idx" in $XDG_CACHE_HOME/vardel (else $HOME/.cache/vardel), keyed by
/// the data file's path, size and modification time and written through FileReplacement. A later
/// load reads the cache's header and tile table only (a checksum over both), and each tile's
/// records when a query first needs them (a checksum per tile). A cache that is missing is made
/// without a word; one that is stale, of another version, from another data file, truncated or
/// damaged is reported on standard error ("vardel: rebuilding the hill index <cache>: <reason>")
/// and made again from the text; a cache that cannot be written is reported and the text is
/// used. Damaged covers, beyond a wrong checksum, anything no data file could have given: counts
/// beyond what the cache's and the data file's sizes allow, a tile table out of order, or a
/// record that the data file reader would not have handed over (a height outside
/// [Hills::lowest_height, Hills::highest_height], a name with a comma or newline), that lies
/// outside the tile listing it, whose earth-centred vector lies outside that tile or at a height
/// out of range, or whose flags the reader does not set. A tile is checked when first read; a
/// query that finds it damaged gathers that file's hills again, from the text.
///
/// The cache folder (the folder "vardel"; the folders above it may be anybody's) is used only
/// when it is a folder itself, not a symbolic link, owned by the effective user and writable by
/// neither group nor others: anyone else who may write to it could put a link named as a cache
/// file there, and the index would be written wherever it points. Made when missing, it is made
/// 0700. A folder that fails the test is left alone and said on standard error for every file
/// ("vardel: not using the cache folder <folder>: <reason>"), and the text is read. The cache
/// file is opened for reading without following a link, and a link in its place is removed, so
/// that the index written replaces the link and not the file it points to.
///
/// A file below `cache_quiet_bytes` (the shipped data file is one) is indexed only where the
/// cache folder exists or can be made and may be written; otherwise its text is read, without a
/// word, as it costs little. A larger file's folder that cannot be made is said ("vardel: cannot
/// make the cache folder <folder>: <reason>"), and so is one that may not be written when the
/// index is to be written ("vardel: cannot write the hill index in <folder>: <reason>").
class HillStore {
public:
  HillStore();
  ~HillStore();
  HillStore(const HillStore &) = delete;
  HillStore &operator=(const HillStore &) = delete;

  /// Adds the hills of the data file `file` (lines as read_hill_records reads them). 0, or 1
  /// when the file cannot be read (reported as read_hill_records does); the store is then
  /// unchanged.
  int load(const char *file);

  /// Appends to `out` every hill of the tiles that may hold a hill passing the close test
  /// height / s > `ratio` from the viewpoint at latitude `phi`, longitude `lam` (radians); with
  /// `ratio` ≤ 0 or NaN every hill within 90° (and the odd tile). Tiles in file order, hills of
  /// a tile in file order. The hills stay valid for the store's life.
  void candidates(double phi, double lam, double ratio, std::vector<Hill *> *out);
  /// Appends every hill of every file to `out`, in the order of candidates().
  void all(std::vector<Hill *> *out);
  /// Appends every hill named exactly `name` to `out`, in the order of all(), making only
  /// their tiles.
  void find(const char *name, std::vector<Hill *> *out);
  /// Number of hills of every file loaded, made or not.
  size_t size() const;

  /// Files smaller than this are read as text every time (a fraction of a millisecond for their
  /// at most 1,600 lines). The shipped data file (150 KB, 3,733 peaks) is indexed: from its index
  /// the hill export's process runs about a quarter fewer instructions than from its text (the
  /// checks of every record read back included).
  static constexpr size_t cache_min_bytes = 64 << 10;
  /// Files from cache_min_bytes to below this are indexed only where that works without a word.
  static constexpr size_t cache_quiet_bytes = 1 << 20;
  /// The folder of the cache files: $XDG_CACHE_HOME/vardel, else $HOME/.cache/vardel (either
  /// only when absolute), else empty (no cache).
  static std::string cache_folder();
  /// The cache file of the data file `file` (as given to load()) in cache_folder(), or empty.
  static std::string cache_file(const char *file);

  struct File;

private:
  /// Makes the hills of tile `t` of `f` if not yet made. False after `f` had to be read anew
  /// (its cache was damaged): its tiles are then those of the text, and tile `t` is another
  /// one or gone; the callers go over the file's tiles again.
  bool make_tile(File &f, size_t t);

  std::vector<std::unique_ptr<File>> files_;
  std::deque<Hill> hills_; ///< every hill made; a deque keeps their addresses
};

#endif
