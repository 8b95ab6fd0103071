// TerrainFile: the renderer's terrain written as a GeoTIFF elevation model, so that the program
// can be given the ground the picture shows.

#ifndef VARDEL_RENDER_TERRAINFILE_H
#define VARDEL_RENDER_TERRAINFILE_H

#include "Terrain.h"

/// A sector reaching beyond the radius: bearings from `from_deg` clockwise to `to_deg`
/// (degrees from north toward east), out to `far_km`. far_km 0: none.
struct TerrainSector {
  double from_deg = 0, to_deg = 0, far_km = 0;
};

/// Writes `t` around (lat, lon) (degrees, north and east positive) out to `radius_km` in each
/// direction, and out to sector.far_km within the sector, as a north-up WGS-84 GeoTIFF of
/// 16-bit heights in metres (rounded, DEFLATE compressed), cells of `cell_arcsec` (3″) in
/// latitude and longitude, each the height at its centre. The raster is the bounding box of
/// both; its cells beyond the radius and outside the sector (bearing and distance in the
/// viewpoint's east-north plane on a sphere of 6371 km), and where the terrain has no data,
/// hold the band's nodata value −32768, which the compression stores in next to nothing. The
/// file is written beside `path` and renamed onto it. 0 on success; 1 with one line on standard
/// error.
int write_terrain_geotiff(const char *path, Terrain *t, double lat, double lon, double radius_km,
                          double cell_arcsec = 3.0, const TerrainSector &sector = TerrainSector());

#endif
