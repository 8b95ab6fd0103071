// The GPX reader: way, route and track points with and without <ele>, the namespaces it takes,
// the hook for a terrain's height, tokens longer than a read block, what it refuses, the
// content sniffing, and a GPX track loaded into a picture.

#include "GpxReader.h"

#include "Angles.h"
#include "Picture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What load_gpx made of a file: status, points as "name lat lon height" (degrees, metres) and
// standard error.
struct Loaded {
  // Starts at a value the tests never expect (they expect 0 or 1), so a status that was never
  // assigned cannot pass.
  int status = -1;
  std::vector<std::string> points;
  std::string err;
};

// Loads into a fresh list and turns each hill into a line of text, so that a test can compare all
// points in one step. Standard error is captured around load_gpx alone.
Loaded load(const std::string &path, const GpxTerrainHeight &terrain = nullptr) {
  Loaded l;
  Hills hills;
  testing::internal::CaptureStderr();
  l.status = load_gpx(path.c_str(), &hills, terrain);
  l.err = testing::internal::GetCapturedStderr();
  for (int i = 0; i < hills.get_num(); i++) {
    const Hill *h = hills.get(i);
    char buf[256];
    // Six decimals of a degree and one of a metre hide the rounding of the way through radians and
    // back. A point without a name gives a line that starts with a space, as in " 47.200000
    // 11.300000 1500.0".
    snprintf(buf, sizeof(buf), "%s %.6f %.6f %.1f", h->name, angles::rad2deg(h->phi),
             angles::rad2deg(h->lam), h->height);
    l.points.push_back(buf);
  }
  // The lines hold copies of the names and numbers, so the list can be cleared before they are
  // compared.
  hills.clobber();
  return l;
}

const std::string gpx11 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<gpx version=\"1.1\" creator=\"test\" "
                          "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

TEST(GpxReader, PointsOfEveryKindInFileOrder) {
  struct Row {
    const char *what;
    std::string text;
    std::vector<std::string> points;
    // "F:" at the start of a message stands for the path, which is known only once the temporary
    // folder exists.
    std::string err;
  };
  // A skipped point is no failure: every row expects status 0. In the row of bad values, latitude
  // 91, longitude "east" and the missing latitude make the 3 bad positions; "high", 9500 and "nan"
  // make the 3 bad heights; the last point alone lacks an <ele>. The messages come in a fixed
  // order by kind, not in the order of the points.
  const std::vector<Row> rows = {
      {"way, route and track points, GPX 1.1",
       gpx11 + "<wpt lat=\"47.1\" lon=\"11.2\"><ele>2100.5</ele><name>Hut</name></wpt>\n"
               "<rte><rtept lat=\"47.2\" lon=\"11.3\"><ele>1500</ele></rtept></rte>\n"
               "<trk><name>walk</name><trkseg>\n"
               " <trkpt lat=\"47.3\" lon=\"11.4\"><ele> 900 </ele><time>2024-01-01T00:00:00Z"
               "</time></trkpt>\n"
               " <trkpt lat=\"-47.4\" lon=\"-11.5\"><ele>-20</ele></trkpt>\n"
               "</trkseg></trk></gpx>\n",
       {"Hut 47.100000 11.200000 2100.5", " 47.200000 11.300000 1500.0",
        " 47.300000 11.400000 900.0", " -47.400000 -11.500000 -20.0"},
       ""},
      {"GPX 1.0 namespace, attributes in either order, a prefix",
       "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/0\" version=\"1.0\">"
       "<g:wpt lon=\"8\" lat=\"46\"><g:ele>3000</g:ele></g:wpt></g:gpx>",
       {" 46.000000 8.000000 3000.0"},
       ""},
      {"no namespace, a byte order mark, an entity in the name",
       "\xEF\xBB\xBF<gpx><wpt lat=\"46\" lon=\"8\"><ele>1</ele><name>A &amp; B</name></wpt></gpx>",
       {"A & B 46.000000 8.000000 1.0"},
       ""},
      {"points without ele skipped with a count",
       gpx11 + "<trk><trkseg><trkpt lat=\"47\" lon=\"11\"/><trkpt lat=\"47.1\" lon=\"11\"/>"
               "<trkpt lat=\"47.2\" lon=\"11\"><ele>800</ele></trkpt></trkseg></trk>"
               "<wpt lat=\"47\" lon=\"11\"><name>x</name></wpt></gpx>",
       {" 47.200000 11.000000 800.0"},
       "F: 3 points without ele, skipped\n"},
      {"bad positions and heights skipped with counts",
       gpx11 + "<wpt lat=\"91\" lon=\"11\"><ele>1</ele></wpt>"
               "<wpt lat=\"47\" lon=\"east\"><ele>1</ele></wpt>"
               "<wpt lon=\"11\"><ele>1</ele></wpt>"
               "<wpt lat=\"47\" lon=\"11\"><ele>high</ele></wpt>"
               "<wpt lat=\"47\" lon=\"11\"><ele>9500</ele></wpt>"
               "<wpt lat=\"47\" lon=\"11\"><ele>nan</ele></wpt>"
               "<wpt lat=\"47\" lon=\"11\"/></gpx>",
       {},
       "F: 1 point without ele, skipped\n"
       "F: 3 points without a valid lat and lon, skipped\n"
       "F: 3 points with a height that is no number or out of range, skipped\n"},
      {"an ele of an extension inside a point is not the point's",
       gpx11 + "<wpt lat=\"47\" lon=\"11\"><extensions><ele>5</ele></extensions></wpt></gpx>",
       {},
       "F: 1 point without ele, skipped\n"},
  };
  vt::TempDir dir;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir.file("t.gpx");
    vt::write_file(path, row.text);
    Loaded l = load(path);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.points, row.points);
    std::string err = row.err;
    // Replaces just the letter and keeps the colon. Each search starts again at the front, so the
    // loop ends only if the path brings in no new "F:".
    for (size_t p; (p = err.find("F:")) != std::string::npos;)
      err.replace(p, 1, path);
    EXPECT_EQ(l.err, err);
  }
}

// Tokens far longer than the blocks the file is read in (a comment before the root, a start
// tag with a long attribute) and a long name, each of 1 MB: they span many blocks, which the
// reader grows to hold them.
TEST(GpxReader, TokensLongerThanAReadBlock) {
  const std::string x(1000000, 'x');
  vt::TempDir dir;
  const std::string path = dir.file("long.gpx");
  vt::write_file(path, "<?xml version=\"1.0\"?>\n<!--" + x + "-->\n<gpx version=\"1.1\">" +
                           "<wpt lat=\"47\" lon=\"11\" desc=\"" + x + "\"><ele>1</ele><name>" + x +
                           "</name></wpt><wpt lat=\"48\" lon=\"12\"><ele>2</ele>" +
                           "<name>after</name></wpt></gpx>\n");
  // The helper load() would not do here: its buffer of 256 characters would cut the long name.
  Hills hills;
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_gpx(path.c_str(), &hills), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Stops the test if a point is missing, as the lines below read both entries. The second point
  // shows that reading goes on correctly after the long tokens.
  ASSERT_EQ(hills.get_num(), 2);
  EXPECT_EQ(hills.get(0)->name, x);
  EXPECT_DOUBLE_EQ(hills.get(0)->height, 1.0);
  // Two C strings need STREQ, since EXPECT_EQ would compare their addresses; the long name above
  // is compared with a std::string, so there the contents count.
  EXPECT_STREQ(hills.get(1)->name, "after");
  EXPECT_DOUBLE_EQ(hills.get(1)->height, 2.0);
  hills.clobber();
}

TEST(GpxReader, TerrainHeightFillsMissingEle) {
  vt::TempDir dir;
  const std::string path = dir.file("t.gpx");
  vt::write_file(path, gpx11 + "<trk><trkseg><trkpt lat=\"47\" lon=\"11\"/>"
                               "<trkpt lat=\"48\" lon=\"11\"/>"
                               "<trkpt lat=\"49\" lon=\"11\"><ele>700</ele></trkpt>"
                               "</trkseg></trk></gpx>");
  // A terrain that knows the height at 47° N only; an <ele> wins over the terrain.
  auto terrain = [](double lat, double) { return lat == 47.0 ? 1234.0 : NAN; };
  // The exact comparison with 47.0 matches only if the hook is given degrees. The point at 48°
  // gets NAN, which leaves it without a height, so it is skipped and counted like any point
  // without <ele>.
  Loaded l = load(path, terrain);
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.points, (std::vector<std::string>{" 47.000000 11.000000 1234.0",
                                                " 49.000000 11.000000 700.0"}));
  EXPECT_EQ(l.err, path + ": 1 point without ele, skipped\n");
}

TEST(GpxReader, RefusedFilesLeaveTheListUnchanged) {
  vt::TempDir dir;
  struct Row {
    const char *what;
    std::string text;
    std::string err; // "F" stands for the path
  };
  const std::vector<Row> rows = {
      {"not well-formed", gpx11 + "<wpt lat=\"47\" lon=\"11\"><ele>1</ele></wpt>\n<wpt>",
       "F:4: no element found\n"},
      {"mismatched tag", "<gpx><wpt lat=\"1\" lon=\"1\"><ele>1</wpt></gpx>",
       "F:1: mismatched tag\n"},
      {"another XML root", "<kml><Placemark/></kml>", "F is not a GPX file.\n"},
      {"empty", "", "F:1: no element found\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir.file("t.gpx");
    vt::write_file(path, row.text);
    Hills hills;
    // A list that already holds a hill tells "unchanged" from "emptied".
    Hill *kept = new Hill("kept", 0.8, 0.2, 100);
    hills.add(kept);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_gpx(path.c_str(), &hills), 1);
    std::string err = row.err;
    // One replacement is enough, as each message names the path once. The search is for the bare
    // letter because "F is not a GPX file." has no colon after it.
    err.replace(err.find('F'), 1, path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    ASSERT_EQ(hills.get_num(), 1);
    // Compares pointers: the very same object must still be there, not an equal copy.
    EXPECT_EQ(hills.get(0), kept);
    hills.clobber();
  }
  // A missing file and a folder.
  Hills hills;
  // One capture spans both calls, so the expected text is the two messages in the order of the
  // calls.
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_gpx(dir.file("missing.gpx").c_str(), &hills), 1);
  EXPECT_EQ(load_gpx(dir.path().c_str(), &hills), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), dir.file("missing.gpx") +
                                                        ": No such file or directory\n" +
                                                        dir.path() + " is not a regular file.\n");
  EXPECT_EQ(hills.get_num(), 0);
}

TEST(GpxReader, SniffsXmlAgainstTheDataFileFormat) {
  vt::TempDir dir;
  // Blanks and a byte order mark, also both together, may come before the "<". A data line may
  // start with a comma or a digit, and an empty file is not XML.
  const struct {
    const char *text;
    bool xml;
  } rows[] = {
      {"<gpx/>", true},           {"\xEF\xBB\xBF <?xml version=\"1.0\"?><gpx/>", true},
      {"\n\t <gpx/>", true},      {",Piz,,46.6,8.3,3500\n", false},
      {"46.6,8.3,3500\n", false}, {"", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    vt::write_file(dir.file("f"), row.text);
    EXPECT_EQ(looks_like_xml(dir.file("f").c_str()), row.xml);
  }
  // A path that cannot be read as a file gives a plain false.
  EXPECT_FALSE(looks_like_xml(dir.file("missing").c_str()));
  EXPECT_FALSE(looks_like_xml(dir.path().c_str()));
}

TEST(GpxReader, PictureLoadsAGpxTrack) {
  vt::TempDir dir;
  const std::string gpx = dir.file("walk.gpx");
  vt::write_file(gpx, gpx11 + "<trk><trkseg><trkpt lat=\"47\" lon=\"11\"><ele>800</ele></trkpt>"
                              "<trkpt lat=\"47.01\" lon=\"11\"/></trkseg></trk></gpx>");
  Picture pic;
  testing::internal::CaptureStderr();
  EXPECT_EQ(pic.load_track(gpx.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), gpx + ": 1 point without ele, skipped\n");
  ASSERT_NE(pic.track(), nullptr);
  // The file has two points, but the one without <ele> is dropped and the load still returns 0.
  ASSERT_EQ(pic.track()->get_num(), 1);
  EXPECT_TRUE(pic.track()->get(0)->flags & HILL_TRACK_POINT);
  EXPECT_DOUBLE_EQ(pic.track()->get(0)->height, 800.0);
  // The data file format still loads as before.
  const std::string dat = dir.file("walk.dat");
  vt::write_file(dat, "47.0,11.0,800\n47.1,11.0,900\n");
  EXPECT_EQ(pic.load_track(dat.c_str()), 0);
  // Two, not three: the second load replaces the track of the first instead of adding to it.
  EXPECT_EQ(pic.track()->get_num(), 2);
}

} // namespace
