// DataFetch: fetches the elevation tiles and the peaks around a viewpoint into a DataStore:
// the tiles of the worldwide 30 m model (one GeoTIFF per 1° × 1° tile, 404 for the sea), their
// mosaic (GDAL's BuildVRT), and the OpenStreetMap peaks through an Overpass server.

#ifndef VARDEL_DATAFETCH_H
#define VARDEL_DATAFETCH_H

#include "DataStore.h"
#include "HttpDownload.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

/// One OpenStreetMap node as the Overpass answer gives it.
struct OsmNode {
  std::string id;          ///< "n<id>", or empty for a peak read back from the stored data file
  double lat = 0, lon = 0; ///< degrees, north and east positive
  std::map<std::string, std::string> tags;
};

/// Writes the mountain data file of `nodes` (in this order: first the peaks stored before, then
/// those fetched) to `fp`, the selection and format of vardel-peaks; the number of peaks written
/// in `*written`. 0, or 1 when a write failed (errno tells why).
using PeakFileWriter =
    std::function<int(const std::vector<OsmNode> &nodes, FILE *fp, long *written)>;

/// What to fetch from where, with which limits.
struct FetchOptions {
  double radius_km = 150; ///< around the viewpoint, kilometres, min_radius_km … max_radius_km
  /// The folder that holds <tile>/<tile>.tif (dem_tile_name).
  std::string dem_url = "https://copernicus-dem-30m.s3.amazonaws.com";
  std::string overpass_url = "https://overpass-api.de/api/interpreter";
  HttpLimits tile_limits;     ///< a tile is at most 512 MiB
  HttpLimits overpass_limits; ///< an answer is at most 64 MiB (set by the constructor)
  /// Attempts of one Overpass query while the server says it is busy (429, 503, 504); between
  /// them the server's Retry-After, else retry_delay_s doubled each time, at most 120 s.
  int overpass_attempts = 4;
  double retry_delay_s = 5;

  static constexpr double min_radius_km = 1, max_radius_km = 500;

  FetchOptions();
  /// The defaults, with VARDEL_DEM_URL, VARDEL_OVERPASS_URL (trailing slashes removed) and
  /// VARDEL_FETCH_TIMEOUT (seconds, 1 … 3600: the connect and stall timeouts) when set.
  static FetchOptions from_environment();
};

/// Progress of one run, for a progress bar.
struct FetchProgress {
  std::string item; ///< what is fetched now: a tile's short name or "peaks"
  int done = 0;     ///< items finished, of `count`
  int count = 0;
  int64_t have = 0; ///< bytes of the current item, and its size (0 while unknown)
  int64_t total = 0;
};

/// What one run did.
struct FetchSummary {
  int tiles = 0;   ///< tiles within the radius
  int fetched = 0; ///< land tiles fetched now
  int stored = 0;  ///< land tiles that were stored before
  int sea = 0;     ///< tiles without a model (the server's 404): sea, now or before
  int failed = 0;  ///< tiles that could not be fetched
  bool peaks_fetched = false;
  bool peaks_failed = false;
  long peaks = 0;    ///< peaks in the stored file after the run
  int64_t bytes = 0; ///< bytes downloaded
};

class DataFetch {
public:
  /// Fetches into `store` (loaded by the caller), with `options`; `write_peaks` makes the
  /// peaks file. Messages go to `report` (one line each, no line break).
  DataFetch(DataStore &store, FetchOptions options, PeakFileWriter write_peaks,
            std::function<void(const std::string &)> report);

  /// Called as data arrives (may be empty).
  void on_progress(std::function<void(const FetchProgress &)> f) { progress_ = std::move(f); }

  /// Fetches what the store does not hold of the circle of options.radius_km around (lat, lon),
  /// degrees: each missing tile (a partial one is continued), then the mosaic when the tiles
  /// changed, then the peaks unless stored areas hold the circle's boxes. Each piece replaces
  /// what was stored only once it is whole and checked, so a failure keeps the data stored
  /// before. Adds to `*summary`. 0; 1 when anything failed (reported).
  int fetch(double lat, double lon, FetchSummary *summary);

  /// Checks the downloaded file `path` as the tile `t`: GDAL opens it as a GeoTIFF in
  /// geographic coordinates, north up, its extent that of the tile to a cell, and its first and
  /// last rows read. 0; 1 with the reason in `*error`.
  static int check_tile(const std::string &path, DemTile t, std::string *error);

  /// Parses an Overpass JSON answer into its nodes. 0; 1 with the reason in `*error` for text
  /// that is no JSON, has no "elements" list, or a remark that reports an error.
  static int parse_overpass(const std::string &answer, std::vector<OsmNode> *nodes,
                            std::string *error);

  /// (Re)writes the store's mosaic of its land tiles. 0; 1 after a report.
  int build_mosaic();

private:
  /// 0; 1 after a report; 2 after a report of a network failure.
  int fetch_tile(DemTile t, int index, int count, FetchSummary *summary);
  int install_tile(DemTile t, std::string *error);
  int fetch_peaks(const std::vector<GeoBox> &boxes, FetchSummary *summary);
  int query_overpass(const GeoBox &b, std::vector<OsmNode> *nodes);
  bool mosaic_is_current() const;

  DataStore &store_;
  FetchOptions options_;
  PeakFileWriter write_peaks_;
  std::function<void(const std::string &)> report_;
  std::function<void(const FetchProgress &)> progress_;
};

#endif
