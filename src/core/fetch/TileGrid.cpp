// TileGrid: tile names and the tiles and boxes of a circle.
//
// Notation: φ latitude, λ longitude (degrees at the interface, radians inside), r the radius
// (km), R = 6371 km the mean earth radius. The circle's extent on the sphere: Δφ = r / R,
// Δλ = asin(sin(r / R) / cos φ) (the meridians tangent to the circle); the geodesic distances
// of the tile selection are GeographicLib's on WGS-84.

#include "TileGrid.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double earth_radius_km = 6371.0; // mean radius
const double margin = 1.01;            // radius factor for the ellipsoid's difference
const double pi = 3.14159265358979323846;

double deg2rad(double d) { return d * pi / 180.0; }
double rad2deg(double r) { return r * 180.0 / pi; }

bool position_valid(double lat, double lon, double radius_km) {
  return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0 && radius_km > 0 &&
         std::isfinite(radius_km);
}

} // namespace

bool dem_tile_valid(DemTile t) {
  return t.lat >= -90 && t.lat <= 89 && t.lon >= -180 && t.lon <= 179;
}

std::string dem_tile_short_name(DemTile t) {
  if (!dem_tile_valid(t))
    return "";
  char buf[16];
  snprintf(buf, sizeof(buf), "%c%02d_%c%03d", t.lat < 0 ? 'S' : 'N', std::abs(t.lat),
           t.lon < 0 ? 'W' : 'E', std::abs(t.lon));
  return buf;
}

std::string dem_tile_name(DemTile t) {
  if (!dem_tile_valid(t))
    return "";
  char buf[64];
  snprintf(buf, sizeof(buf), "Copernicus_DSM_COG_10_%c%02d_00_%c%03d_00_DEM", t.lat < 0 ? 'S' : 'N',
           std::abs(t.lat), t.lon < 0 ? 'W' : 'E', std::abs(t.lon));
  return buf;
}

DemTile dem_tile_at(double lat, double lon) {
  DemTile t;
  t.lat = std::min(89, std::max(-90, static_cast<int>(std::floor(lat))));
  t.lon = static_cast<int>(std::floor(lon));
  if (t.lon >= 180)
    t.lon -= 360;
  t.lon = std::min(179, std::max(-180, t.lon));
  return t;
}

std::vector<GeoBox> boxes_within(double lat, double lon, double radius_km) {
  if (!position_valid(lat, lon, radius_km))
    return {};
  const double angle = std::min(pi, radius_km * margin / earth_radius_km); // radians
  const double dlat = rad2deg(angle);
  const double south = std::max(-90.0, lat - dlat), north = std::min(90.0, lat + dlat);
  const double s = std::sin(angle) / std::cos(deg2rad(lat));
  if (north >= 90.0 || south <= -90.0 || !(s < 1.0))
    return {{south, -180.0, north, 180.0}};
  const double dlon = rad2deg(std::asin(s));
  const double west = lon - dlon, east = lon + dlon;
  if (west < -180.0)
    return {{south, west + 360.0, north, 180.0}, {south, -180.0, north, east}};
  if (east > 180.0)
    return {{south, west, north, 180.0}, {south, -180.0, north, east - 360.0}};
  return {{south, west, north, east}};
}

std::vector<DemTile> tiles_within(double lat, double lon, double radius_km) {
  std::vector<DemTile> out;
  const GeographicLib::Geodesic &g = GeographicLib::Geodesic::WGS84();
  for (const GeoBox &b : boxes_within(lat, lon, radius_km)) {
    const int lat0 = static_cast<int>(std::floor(b.south));
    const int lat1 = std::min(89, static_cast<int>(std::ceil(b.north)) - 1);
    const int lon0 = static_cast<int>(std::floor(b.west));
    const int lon1 = std::min(179, static_cast<int>(std::ceil(b.east)) - 1);
    for (int i = std::max(-90, lat0); i <= lat1; i++)
      for (int j = std::max(-180, lon0); j <= lon1; j++) {
        // The viewpoint clamped into the tile; the longitude across the antimeridian is taken
        // on the side nearer to the viewpoint.
        const double near_lat = std::min(i + 1.0, std::max(double(i), lat));
        double l = lon;
        if (l - (j + 0.5) > 180.0)
          l -= 360.0;
        else if ((j + 0.5) - l > 180.0)
          l += 360.0;
        const double near_lon = std::min(j + 1.0, std::max(double(j), l));
        double metres;
        g.Inverse(lat, lon, near_lat, near_lon, metres);
        if (metres <= radius_km * margin * 1000.0)
          out.push_back({i, j});
      }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
