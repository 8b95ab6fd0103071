// TileGrid: the 1° × 1° tiles of the worldwide elevation model, named by their south-west corner,
// and the tiles and latitude/longitude boxes that a circle around a viewpoint covers.

#ifndef VARDEL_TILEGRID_H
#define VARDEL_TILEGRID_H

#include <string>
#include <vector>

/// One tile, named by the integer degrees of its south-west corner: latitude in [-90, 89]
/// (north positive), longitude in [-180, 179] (east positive). It covers lat … lat + 1 and
/// lon … lon + 1 degrees.
struct DemTile {
  int lat = 0;
  int lon = 0;
  bool operator==(const DemTile &o) const { return lat == o.lat && lon == o.lon; }
  bool operator<(const DemTile &o) const { return lat != o.lat ? lat < o.lat : lon < o.lon; }
};

/// Whether `t` is a tile of the grid (the ranges above).
bool dem_tile_valid(DemTile t);
/// The short name of a tile: "N46_E010", "S01_W001" (latitude with two digits, longitude with
/// three, the hemisphere letter of the corner). Empty for a tile that is not valid.
std::string dem_tile_short_name(DemTile t);
/// The model's name of a tile, its folder and file name without ".tif":
/// "Copernicus_DSM_COG_10_N46_00_E010_00_DEM". Empty for a tile that is not valid.
std::string dem_tile_name(DemTile t);

/// A latitude/longitude box in degrees, south ≤ north, west ≤ east (never across the
/// antimeridian: a region across it is two boxes).
struct GeoBox {
  double south = 0, west = 0, north = 0, east = 0;
  /// Whether (lat, lon), degrees, lies in the box, edges included.
  bool contains(double lat, double lon) const {
    return lat >= south && lat <= north && lon >= west && lon <= east;
  }
  /// Whether `b` lies wholly in this box, to 1e-6° (0.1 m: the same circle computed again from
  /// a position read another way, or a box read back from a file).
  bool contains(const GeoBox &b) const {
    const double e = 1e-6;
    return b.south >= south - e && b.north <= north + e && b.west >= west - e && b.east <= east + e;
  }
};

/// The boxes that hold the circle of `radius_km` kilometres around (lat, lon), degrees: one box,
/// or two where the circle crosses the antimeridian (±180°), or the whole band of longitudes
/// where it holds a pole. On a sphere of radius R = 6371 km the circle reaches
/// Δφ = r / R north and south and Δλ = asin(sin(r / R) / cos φ) east and west; the radius is
/// taken 1 % larger to cover the ellipsoid's difference. Empty for a position out of range or a
/// radius that is not positive.
std::vector<GeoBox> boxes_within(double lat, double lon, double radius_km);

/// The tiles any point of which is at most `radius_km` kilometres (the geodesic on WGS-84, with
/// the same 1 % margin) from (lat, lon), degrees, sorted by latitude then longitude. A tile's
/// nearest point is taken as the viewpoint clamped into the tile's box. Empty as for
/// boxes_within.
std::vector<DemTile> tiles_within(double lat, double lon, double radius_km);

/// The tile that holds (lat, lon), degrees (latitude 90 in the tiles of 89, longitude 180 in
/// those of -180).
DemTile dem_tile_at(double lat, double lon);

#endif
