// DataStore: the folder where vardel-fetch keeps elevation tiles, their mosaic and peaks for
// use without a network, its index of what is there, and the look-up of the stored data that
// covers a viewpoint.

#ifndef VARDEL_DATASTORE_H
#define VARDEL_DATASTORE_H

#include "TileGrid.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

/// The stored data. The folder holds:
///   index        what is stored: one line per tile ("land <lat> <lon>", "sea <lat> <lon>",
///                integer degrees of the south-west corner) and per area of peaks
///                ("peaks <south> <west> <north> <east>", degrees)
///   tiles/<name>.tif   the land tiles (dem_tile_name), tiles/<name>.tif.part while fetched
///   terrain.vrt  the mosaic of the land tiles
///   peaks.dat    the peaks, a mountain data file
///   NOTICE       the licences and attributions of the data
/// Every path is made from the folder and the tile's integer coordinates only.
class DataStore {
public:
  /// $XDG_DATA_HOME/vardel when XDG_DATA_HOME is an absolute path, else
  /// $HOME/.local/share/vardel; empty when HOME is not an absolute path either.
  static std::string default_folder();

  /// A store in `folder`; nothing is read yet.
  explicit DataStore(std::string folder);

  /// Reads the index. 0 when it was read or is absent (nothing stored); 1 with the reason in
  /// `*error` when it cannot be read. Lines it does not understand are skipped.
  int load(std::string *error);
  /// Writes the index through a file replacement (creating the folders). 0; 1 after a message
  /// on standard error.
  int save() const;
  /// Writes NOTICE with the attributions (attributions()). 0; 1 after a message.
  int write_notice() const;
  /// Creates the folder and tiles/ (mode 0755 less the umask). 0; 1 with the reason.
  int make_folders(std::string *error) const;

  enum class TileState { unknown, land, sea };
  TileState tile_state(DemTile t) const;
  void set_tile_state(DemTile t, TileState s);
  /// The tiles in the index, sorted, with their state.
  const std::map<DemTile, TileState> &tiles() const { return tiles_; }
  /// The areas the peaks file holds the peaks of.
  const std::vector<GeoBox> &peak_areas() const { return peak_areas_; }
  void add_peak_area(const GeoBox &b) { peak_areas_.push_back(b); }

  const std::string &folder() const { return folder_; }
  std::string index_path() const { return folder_ + "/index"; }
  std::string tiles_folder() const { return folder_ + "/tiles"; }
  std::string tile_path(DemTile t) const;
  std::string partial_path(DemTile t) const { return tile_path(t) + ".part"; }
  std::string mosaic_path() const { return folder_ + "/terrain.vrt"; }
  std::string peaks_path() const { return folder_ + "/peaks.dat"; }
  std::string notice_path() const { return folder_ + "/NOTICE"; }

  /// Whether the mosaic holds (lat, lon), degrees: its tile is a land tile on disk, or a sea tile
  /// inside the box of the land tiles (the mosaic reads 0 m there), and the mosaic exists.
  bool terrain_covers(double lat, double lon) const;
  /// Whether (lat, lon), degrees, lies in an area of the stored peaks and the peaks file exists.
  bool peaks_cover(double lat, double lon) const;
  /// Whether every box of `boxes` lies in one stored area of peaks.
  bool peaks_cover(const std::vector<GeoBox> &boxes) const;

  /// Writes what is stored to `fp`: the folder, each tile with its state and size, the areas of
  /// peaks and the number of peaks, the total size.
  void list(FILE *fp) const;
  /// Removes everything stored (the files above, partial files included, and the folders when
  /// empty). 0; 1 with the reason in `*error` for the first file that could not be removed.
  int remove_all(std::string *error);

  /// The licences and attributions of the elevation model and the peaks, one paragraph each.
  static const char *attributions();

private:
  std::string folder_;
  std::map<DemTile, TileState> tiles_;
  std::vector<GeoBox> peak_areas_;
};

/// Regular-file size in bytes of `path`, or -1.
int64_t file_size(const std::string &path);

/// What vardel takes from the store for a picture: the paths, empty where the store does not
/// cover the viewpoint or the caller did not ask.
struct StoredData {
  std::string terrain;
  std::string peaks;
};

/// The stored data for the picture `picture` (its viewpoint from the parameter record or EXIF
/// GPS): the mosaic when `want_terrain` and it covers the viewpoint, the peaks when `want_peaks`
/// and they cover it. Nothing is read unless the store's index exists, so without fetched data
/// the picture is not opened here. Says on standard error, in one line, which stored data is
/// used, when any is.
StoredData stored_data_for_picture(const char *picture, bool want_terrain, bool want_peaks);

#endif
