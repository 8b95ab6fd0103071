// SynthTerrain over the whole shipped data file: every one of its summits stands where the
// file says (slow: it builds the terrain around all 3733 peaks).

#include "Hill.h"
#include "SummitCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(SynthTerrainAll, EverySummitOfTheShippedDataIsAStrictLocalMaximum) {
  // All 3733 peaks, among them towers 29 m apart and low peaks beside high ones: each stands
  // at its height and above everything within min(80 m, a third of the distance to its
  // nearest neighbour); most peaks are 240 m or more from any other and so are checked out
  // to 80 m.
  Hills hills;
  ASSERT_EQ(hills.load(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  ASSERT_EQ(hills.get_num(), 3733);
  EXPECT_GT(summit_check::check_all_summits(hills), 3000);
  hills.clobber();
}

} // namespace
