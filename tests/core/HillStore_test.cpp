// HillStore and the panorama's use of it: the tile index gathers every hill that can be close
// (the close list equals a brute-force close test over the whole file, on a world of peaks), and
// the cache file of a large data file is made, reused, and made again when stale or damaged.

#include "HillStore.h"
#include "Panorama.h"

#include "Angles.h"
#include "Geodesy.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using angles::deg2rad;

// A data file of `n` peaks over the whole world: uniform in area, heights 0–8800 m, a cluster
// around the viewpoints of the test, and peaks across the antimeridian and near the poles.
std::string world_file(const vt::TempDir &dir, int n, const char *name = "world.dat") {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::string text;
  for (int i = 0; i < n; i++) {
    double lat, lon;
    if (i % 4 == 0) { // near 47° N 11° E
      lat = 44 + 6 * u(rng);
      lon = 6 + 10 * u(rng);
    } else if (i % 4 == 1) { // near the antimeridian and the poles
      lat = (i % 8 == 1) ? 60 + 29.9 * u(rng) : -89.9 + 30 * u(rng);
      lon = 170 + 20 * u(rng) - (u(rng) < 0.5 ? 360 : 0);
    } else {
      lat = angles::rad2deg(asin(2 * u(rng) - 1));
      lon = -180 + 360 * u(rng);
    }
    char line[128];
    snprintf(line, sizeof line, ",P%d,,%.6f,%.6f,%.0f\n", i, lat, lon, 8800 * u(rng) * u(rng));
    text += line;
  }
  const std::string path = dir.file(name);
  vt::write_file(path, text);
  return path;
}

// The names of the hills of `file` that pass the close test at `ratio` from `view`, by the
// definition: positive height over horizontal distance above the ratio, not at the viewpoint,
// not more than a quarter of the earth away.
std::set<std::string> close_by_definition(const std::string &file, const geodesy::Position &view,
                                          double ratio) {
  Hills all;
  EXPECT_EQ(all.load(file.c_str()), 0);
  const geodesy::Frame f = geodesy::local_frame(view);
  std::set<std::string> names;
  for (int i = 0; i < all.get_num(); i++) {
    const Hill *m = all.get(i);
    const double u = geodesy::up(f, m->ecef_x, m->ecef_y, m->ecef_z);
    const double beyond = u + f.ux * f.origin.x + f.uy * f.origin.y + f.uz * f.origin.z < 0;
    const double s = geodesy::horizontal_distance(view, {m->phi, m->lam, m->height});
    if (!beyond && m->height / s > ratio && !(m->phi == view.phi && m->lam == view.lam))
      names.insert(m->name);
  }
  all.clobber();
  return names;
}

std::set<std::string> names_of(Hills *l) {
  std::set<std::string> names;
  for (int i = 0; i < l->get_num(); i++)
    names.insert(l->get(i)->name);
  return names;
}

TEST(HillStore, CloseListEqualsTheCloseTestOverTheWholeFile) {
  vt::TempDir dir;
  const std::string file = world_file(dir, 20000);
  struct View {
    const char *what;
    double lat, lon, height;
  } views[] = {{"Alps", 47.0, 11.0, 3000},
               {"antimeridian", 65.0, 179.9, 500},
               {"near the south pole", -89.5, 0, 2800},
               {"open ocean", -30, -120, 0},
               {"equator", 0.0, 0.0, 10}};
  for (const View &v : views) {
    Panorama p;
    ASSERT_EQ(p.load_data(file.c_str()), 0);
    p.set_view_lat(v.lat);
    p.set_view_long(v.lon);
    p.set_view_height(v.height);
    const geodesy::Position view{deg2rad(v.lat), deg2rad(v.lon), v.height};
    // The far end of the control, its default, and a ratio below the control's range, for which
    // the panorama gathers more hills.
    for (double ratio : {0.01, 0.07, 0.002}) {
      SCOPED_TRACE(std::string(v.what) + " at ratio " + std::to_string(ratio));
      p.set_height_dist_ratio(ratio);
      EXPECT_EQ(names_of(p.get_close_mountains()), close_by_definition(file, view, ratio));
      EXPECT_LT(p.get_mountains()->get_num(), 20000); // the index left some tiles out
    }
  }
}

// Runs a load with standard error captured.
std::string load_said(HillStore &s, const std::string &file) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.load(file.c_str()), 0);
  return testing::internal::GetCapturedStderr();
}

// Every hill of the store as one line of text, in the store's order.
std::string contents(HillStore &s) {
  std::vector<Hill *> all;
  s.all(&all);
  std::string text;
  for (const Hill *m : all) {
    char line[256];
    snprintf(line, sizeof line, "%s %.17g %.17g %.17g %.17g %.17g %.17g %d\n", m->name, m->phi,
             m->lam, m->height, m->ecef_x, m->ecef_y, m->ecef_z, m->flags);
    text += line;
  }
  return text;
}

class HillCache : public ::testing::Test {
protected:
  void SetUp() override {
    const char *old = getenv("XDG_CACHE_HOME");
    saved = old ? old : "";
    had = old != nullptr;
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    // Large enough for a cache (over 1 MiB), with two entries at one place: a duplicate.
    file = world_file(dir, 40000);
    std::ofstream(file, std::ios::app) << ",Twin,,47.1,11.1,3000\n,Twin,,47.1,11.1,3010\n";
    HillStore text; // the reference: read from the text, no cache yet
    EXPECT_EQ(load_said(text, file), "");
    expected = contents(text);
  }
  void TearDown() override {
    if (had)
      setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
  }
  // The one cache file the loads made.
  std::string cache() const {
    std::vector<std::string> found;
    if (DIR *d = opendir(dir.file("cache/vardel").c_str())) {
      while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.')
          found.push_back(dir.file(std::string("cache/vardel/") + e->d_name));
      closedir(d);
    }
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? "" : found[0];
  }
  vt::TempDir dir;
  std::string file, expected, saved;
  bool had = false;
};

TEST_F(HillCache, MadeOnceThenReadWithTheSameHills) {
  const std::string c = cache();
  struct stat st;
  ASSERT_EQ(stat(c.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);
  HillStore again;
  EXPECT_EQ(load_said(again, file), "");
  EXPECT_EQ(again.size(), 40002u);
  EXPECT_EQ(contents(again), expected);
  EXPECT_NE(expected.find("\nTwin "), std::string::npos);
  EXPECT_NE(expected.find(" 1\n"), std::string::npos); // the duplicate kept its mark
}

TEST_F(HillCache, StaleDamagedOrForeignCachesAreMadeAgain) {
  const std::string c = cache();
  const std::string good = vt::read_file(c);
  struct Case {
    const char *what;
    std::string cache; // written over the cache file
    const char *reason;
  };
  std::string version = good, header = good, tile = good, foreign = good;
  version[12] ^= 0x7f;                // the version field
  header[48] ^= 0x01;                 // the hill count
  tile[tile.size() - 400000] ^= 0x10; // a record of some tile
  foreign.replace(128, 4, "/tmp");    // the data file's path
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "it is truncated"},
      {"empty", "", "it is truncated"},
      {"of another version", version, "it was written by another version"},
      {"header damaged", header, "it is damaged"},
      {"from another data file", foreign, "it belongs to another data file"},
      {"not a cache", std::string(200, 'x'), "it is not a hill index"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    vt::write_file(c, k.cache);
    HillStore s;
    EXPECT_EQ(load_said(s, file),
              "vardel: rebuilding the hill index " + c + ": " + k.reason + "\n");
    EXPECT_EQ(contents(s), expected);
    EXPECT_EQ(vt::read_file(c), good); // made again
  }

  // A damaged tile is found when the tile is first read: then the text is read again.
  vt::write_file(c, tile);
  HillStore s;
  EXPECT_EQ(load_said(s, file), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(contents(s), expected);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vardel: rebuilding the hill index " + c + ": it is damaged\n");
  EXPECT_EQ(vt::read_file(c), good);

  // The data file changed: a new line, a new size and time.
  std::ofstream(file, std::ios::app) << ",Newcomer,,47.2,11.2,2000\n";
  HillStore changed;
  EXPECT_EQ(load_said(changed, file),
            "vardel: rebuilding the hill index " + c + ": the data file has changed\n");
  EXPECT_EQ(changed.size(), 40003u);
  std::vector<Hill *> found;
  changed.find("Newcomer", &found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->height, 2000);
}

TEST_F(HillCache, AFolderThatCannotBeWrittenLeavesTheText) {
  setenv("XDG_CACHE_HOME", file.c_str(), 1); // a file, not a folder
  HillStore s;
  const std::string said = load_said(s, file);
  EXPECT_EQ(said.rfind("vardel: cannot write the hill index " + file + "/vardel/hills-", 0), 0u)
      << said;
  EXPECT_EQ(contents(s), expected);
}

} // namespace
