// TileGrid: the tiles' names and the tiles and boxes of a circle, on hand-derived cases.

#include "TileGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(TileGrid, NamesTheTileBySouthWestCorner) {
  // The model's own names (its tile list), and the corners of the grid.
  const struct {
    DemTile t;
    const char *short_name, *name;
  } rows[] = {
      {{46, 10}, "N46_E010", "Copernicus_DSM_COG_10_N46_00_E010_00_DEM"},
      {{-1, -1}, "S01_W001", "Copernicus_DSM_COG_10_S01_00_W001_00_DEM"},
      {{0, 0}, "N00_E000", "Copernicus_DSM_COG_10_N00_00_E000_00_DEM"},
      {{-90, -180}, "S90_W180", "Copernicus_DSM_COG_10_S90_00_W180_00_DEM"},
      {{89, 179}, "N89_E179", "Copernicus_DSM_COG_10_N89_00_E179_00_DEM"},
      {{90, 0}, "", ""},
      {{0, 180}, "", ""},
      {{-91, 0}, "", ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.short_name);
    EXPECT_EQ(dem_tile_short_name(row.t), row.short_name);
    EXPECT_EQ(dem_tile_name(row.t), row.name);
  }
}

TEST(TileGrid, TileAtAPosition) {
  // floor of each degree; the edges 90° and 180° in the last tile and the one of −180°.
  EXPECT_EQ(dem_tile_at(46.9, 10.1), (DemTile{46, 10}));
  EXPECT_EQ(dem_tile_at(-0.1, -0.1), (DemTile{-1, -1}));
  EXPECT_EQ(dem_tile_at(90.0, 180.0), (DemTile{89, -180}));
}

std::vector<DemTile> tiles(std::initializer_list<DemTile> l) { return l; }

TEST(TileGrid, TilesOfACircle) {
  const struct {
    const char *what;
    double lat, lon, radius_km;
    std::vector<DemTile> expected;
  } rows[] = {
      // 5.6 km to 33° S (0.05° × 111.2 km), 4.7 km to 70° W (0.05° × 111.3 km × cos 33°).
      {"near a corner", -32.95, -70.05, 10,
       tiles({{-34, -71}, {-34, -70}, {-33, -71}, {-33, -70}})},
      {"in the middle", 46.5, 10.5, 1, tiles({{46, 10}})},
      // 5.5 km from the edge: the radius of 5 km stays in, 6 km reaches it.
      {"short of the edge", 46.95, 10.5, 5, tiles({{46, 10}})},
      {"over the edge", 46.95, 10.5, 6, tiles({{46, 10}, {47, 10}})},
      // 0.05° of longitude at the equator is 5.6 km: across the antimeridian.
      {"across the antimeridian", 0.5, 179.95, 10, tiles({{0, -180}, {0, 179}})},
      // The corner of four tiles 5.55 km north (0.05° × 111.05 km) and 4.2 km east
      // (0.05° × 84.2 km at 41° N) is 7.0 km away: in at 7.5 km, out at 6 km (only the two
      // edges' tiles).
      {"corner in", 40.95, 9.95, 7.5, tiles({{40, 9}, {40, 10}, {41, 9}, {41, 10}})},
      {"corner out", 40.95, 9.95, 6, tiles({{40, 9}, {40, 10}, {41, 9}})},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(tiles_within(row.lat, row.lon, row.radius_km), row.expected);
  }
}

TEST(TileGrid, CircleAroundAPoleTakesEveryLongitude) {
  // 50 km from 89.9° N holds the pole (11 km away): all 360 tiles of 89° N.
  const std::vector<DemTile> t = tiles_within(89.9, 0, 50);
  ASSERT_EQ(t.size(), 360u);
  EXPECT_EQ(t.front(), (DemTile{89, -180}));
  EXPECT_EQ(t.back(), (DemTile{89, 179}));
  const std::vector<GeoBox> b = boxes_within(89.9, 0, 50);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].west, -180.0);
  EXPECT_EQ(b[0].north, 90.0);
}

TEST(TileGrid, BoxesSplitAtTheAntimeridian) {
  const std::vector<GeoBox> b = boxes_within(0, -179.95, 10);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].east, 180.0);
  EXPECT_GT(b[0].west, 179.8);
  EXPECT_EQ(b[1].west, -180.0);
  EXPECT_LT(b[1].east, -179.8);
  // Δφ = 10.1 km / 6371 km = 0.0908°.
  EXPECT_NEAR(b[0].north, 0.0908, 1e-4);
}

TEST(TileGrid, BadInputGivesNothing) {
  EXPECT_TRUE(tiles_within(91, 0, 10).empty());
  EXPECT_TRUE(tiles_within(0, 181, 10).empty());
  EXPECT_TRUE(tiles_within(0, 0, 0).empty());
  EXPECT_TRUE(tiles_within(0, 0, NAN).empty());
  EXPECT_TRUE(boxes_within(NAN, 0, 10).empty());
}

} // namespace
