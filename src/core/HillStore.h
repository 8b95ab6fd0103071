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
/// is not a number in [−90°, 90°] or whose longitude is not finite goes to a tile of its own that
/// every query returns). Per tile the index keeps the highest height, so a query can drop every
/// tile whose hills cannot pass the close test height / s > ratio from a viewpoint, s being the
/// horizontal distance (Panorama): a hill at central angle θ from the viewpoint has s ≥ b·sin θ
/// up to θ = 90° (b the polar radius; the bound below keeps a margin of 2 % and 0.3° for the
/// ellipsoid), and a hill beyond 90° lies below the viewpoint's horizon by far and is never close.
///
/// The hills are made (as Hill objects, which the store owns and keeps until it is destroyed)
/// only when a query first returns their tile, so a file of a million hills costs memory only for
/// the tiles in use. Duplicates are marked per file when it is read (Hills::mark_duplicates'
/// rule over the file's records in descending latitude, equal latitudes in file order).
///
/// A file of at least `cache_min_bytes` is indexed once: the index (positions, earth-centred
/// vectors, duplicate marks, names, tiles) goes to a cache file "hills-<hash of the path>.idx"
/// in $XDG_CACHE_HOME/vardel (else $HOME/.cache/vardel), keyed by the data file's path, size and
/// modification time and written through FileReplacement. A later load reads the cache's header
/// and tile table only (a checksum over both), and each tile's records when a query first needs
/// them (a checksum per tile). A cache that is missing is made without a word; one that is
/// stale, of another version, from another data file, truncated or damaged is reported on
/// standard error ("vardel: rebuilding the hill index <cache>: <reason>") and made again from the
/// text; a cache that cannot be written is reported and the text is used.
///
/// A file below `cache_quiet_bytes` (the shipped data file is one) is indexed only where the
/// cache folder exists or can be made and may be written; otherwise its text is read, without a
/// word, as it costs little.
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
  /// the hill export's process runs about a third fewer instructions than from its text.
  static constexpr size_t cache_min_bytes = 64 << 10;
  /// Files from cache_min_bytes to below this are indexed only where that works without a word.
  static constexpr size_t cache_quiet_bytes = 1 << 20;
  /// The folder of the cache files: $XDG_CACHE_HOME/vardel, else $HOME/.cache/vardel (either
  /// only when absolute), else empty (no cache).
  static std::string cache_folder();

  struct File;

private:
  /// Makes the hills of tile `t` of `f` if not yet made. False after `f` had to be read anew
  /// (its cache was damaged); the tile is made then too.
  void make_tile(File &f, size_t t);

  std::vector<std::unique_ptr<File>> files_;
  std::deque<Hill> hills_; ///< every hill made; a deque keeps their addresses
};

#endif
