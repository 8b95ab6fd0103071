// The ele values and names of OpenStreetMap peaks as the data file takes them.

#include "PeakList.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each row: the ele text and the height in metres it gives (NaN: skipped). Expected values by
// hand; feet at 0.3048 m exactly.
TEST(PeakList, EleValues) {
  const struct {
    const char *text;
    double metres;
  } rows[] = {
      {"3768", 3768.0},
      {"2505 m", 2505.0},
      {"2505m", 2505.0},
      {" 2505.5 ", 2505.5},
      {"8200 ft", 8200 * 0.3048},
      {"-12", -12.0},
      {".5", 0.5},
      {"ca. 3000", NAN},
      {"3000-3100", NAN},
      {"3,768", NAN},
      {"2505 km", NAN},
      {"~2500", NAN},
      {"", NAN},
      {"m", NAN},
      {"12000", NAN},    // above the highest height the data file reader takes
      {"40000 ft", NAN}, // 12192 m
      {"nan", NAN},
      {"1e3", NAN},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    const double h = peaks::parse_ele(row.text);
    if (std::isnan(row.metres))
      EXPECT_TRUE(std::isnan(h)) << h;
    else
      EXPECT_DOUBLE_EQ(h, row.metres);
  }
}

TEST(PeakList, NamesForTheDataFile) {
  const struct {
    const char *name, *field;
  } rows[] = {
      {"Wildspitze", "Wildspitze"},
      {"Piz, Test", "Piz - Test"},
      {"Piz ,Test", "Piz - Test"},
      {"A,B", "A - B"},
      {"Line\nbreak\tand tab", "Line break and tab"},
      {"  blanks  ", "blanks"},
      {",", ""},
      {"  ", ""},
      {"Großer Löffler", "Großer Löffler"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(peaks::data_file_name(row.name), row.field);
  }
}

} // namespace
