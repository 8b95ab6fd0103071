// HillStore and the panorama's use of it: the tile index gathers every hill that can be close
// (the close list equals a brute-force close test over the whole file, on a world of peaks); the
// cache file of a large data file is made, reused, and made again when stale or damaged, also
// when only its checksums are right; and a cache folder that somebody else may change is never
// used.

#include "HillStore.h"
#include "Panorama.h"

#include "Angles.h"
#include "Geodesy.h"
#include "HillIndex.h"

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
      EXPECT_EQ(names_of(p.get_close_hills()), close_by_definition(file, view, ratio));
      EXPECT_LT(p.get_hills()->get_num(), 20000); // the index left some tiles out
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
    snprintf(line, sizeof line, "%s %.17g %.17g %.17g %.17g %.17g %.17g %.9g %d\n", m->name, m->phi,
             m->lam, m->height, m->ecef_x, m->ecef_y, m->ecef_z, m->isolation, m->flags);
    text += line;
  }
  return text;
}

// Points XDG_CACHE_HOME at <temporary folder>/cache and HOME at <temporary folder>/home for the
// test, and puts them back after, so that no load reaches the user's own cache folder.
class CacheHome : public ::testing::Test {
protected:
  void SetUp() override {
    for (Saved &v : saved) {
      const char *old = getenv(v.name);
      v.had = old != nullptr;
      v.value = old ? old : "";
    }
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("HOME", dir.file("home").c_str(), 1);
  }
  void TearDown() override {
    for (const Saved &v : saved) {
      if (v.had)
        setenv(v.name, v.value.c_str(), 1);
      else
        unsetenv(v.name);
    }
  }
  vt::TempDir dir;
  struct Saved {
    const char *name;
    bool had;
    std::string value;
  } saved[2] = {{"XDG_CACHE_HOME", false, ""}, {"HOME", false, ""}};
};

class HillCache : public CacheHome {
protected:
  void SetUp() override {
    CacheHome::SetUp();
    // Large enough for a cache (over 1 MiB), with two entries at one place: a duplicate.
    file = world_file(dir, 40000);
    std::ofstream(file, std::ios::app) << ",Twin,,47.1,11.1,3000\n,Twin,,47.1,11.1,3010\n";
    HillStore text; // the reference: read from the text, no cache yet
    EXPECT_EQ(load_said(text, file), "");
    expected = contents(text);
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
  std::string file, expected;
};

TEST_F(HillCache, MadeOnceThenReadWithTheSameHills) {
  const std::string c = cache();
  struct stat st;
  ASSERT_EQ(stat(c.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);
  ASSERT_EQ(stat(dir.file("cache/vardel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u); // made private to the user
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

TEST_F(HillCache, AFolderThatCannotBeMadeLeavesTheText) {
  setenv("XDG_CACHE_HOME", file.c_str(), 1); // a file, not a folder
  HillStore s;
  EXPECT_EQ(load_said(s, file),
            "vardel: cannot make the cache folder " + file + "/vardel: Not a directory\n");
  EXPECT_EQ(contents(s), expected);
}

// A few peaks in four tiles (two peaks in one, a duplicate pair and a nameless point in another,
// a record of the odd tile), the rest of the file lines the reader skips: `bytes` in all.
std::string padded_file(const vt::TempDir &dir, const char *name, size_t bytes) {
  std::string text = ",Wildspitze,,46.885243,10.867279,3768\n"
                     ",Weisskugel,,46.797,10.727,3739\n"
                     ",Twin,,47.1,11.1,3000\n"
                     ",Twin,,47.1,11.1,3010\n"
                     "47.0,11.9,2500\n"
                     ",Erebus,,-77.53,167.15,3794\n"
                     ",Nowhere,,nan,10,100\n";
  const std::string skipped = "# a line of one field, skipped by the reader\n";
  while (text.size() + skipped.size() <= bytes)
    text += skipped;
  text.append(bytes - text.size(), '#');
  const std::string path = dir.file(name);
  vt::write_file(path, text);
  return path;
}

// A data file of each size class with the hills its text gives, and a file of the user's that a
// link in the cache folder points at, which no load may change.
class CacheFolder : public CacheHome {
protected:
  void SetUp() override {
    CacheHome::SetUp();
    // Indexed without a word when the folder cannot be made, and indexed with messages.
    quiet = padded_file(dir, "quiet.dat", HillStore::cache_min_bytes + 1000);
    large = padded_file(dir, "large.dat", HillStore::cache_quiet_bytes + 1000);
    for (const std::string &f : {quiet, large}) {
      setenv("XDG_CACHE_HOME", dir.file("reference").c_str(), 1); // no index there yet: the text
      HillStore s;
      EXPECT_EQ(load_said(s, f), "");
      text[f] = contents(s);
    }
    EXPECT_NE(text[quiet].find("Wildspitze"), std::string::npos);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    folder = dir.file("cache/vardel");
    victim = dir.file("victim");
    vt::write_file(victim, "the user's own file\n");
  }
  // Both files load from their text, say "vardel: not using the cache folder <folder>: <reason>"
  // and write nothing: the victim and the link to it (if any) stay.
  void expect_not_used(const std::string &reason, const std::string &link) {
    for (const std::string &f : {quiet, large}) {
      SCOPED_TRACE(f);
      HillStore s;
      EXPECT_EQ(load_said(s, f),
                "vardel: not using the cache folder " + folder + ": " + reason + "\n");
      EXPECT_EQ(contents(s), text[f]);
      EXPECT_TRUE(vt::read_file(victim) == "the user's own file\n") << "the user's file changed";
      struct stat st;
      if (!link.empty()) {
        EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
      }
    }
  }
  std::string quiet, large, folder, victim;
  std::map<std::string, std::string> text;
};

TEST_F(CacheFolder, AFolderOthersMayChangeIsNotUsed) {
  ASSERT_EQ(mkdir(dir.file("cache").c_str(), 0700), 0);
  struct Row {
    const char *what;
    std::function<void()> make; // makes the folder
    const char *reason;
  };
  const std::string own = dir.file("own");
  auto with_mode = [&](mode_t mode) {
    return [this, mode] {
      EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
      EXPECT_EQ(chmod(folder.c_str(), mode), 0); // past the umask
    };
  };
  const Row rows[] = {
      {"writable by everybody", with_mode(0777), "others may write to it (mode 0777)"},
      {"writable by everybody, with the sticky bit", with_mode(01777),
       "others may write to it (mode 1777)"},
      {"writable by the group", with_mode(0770), "others may write to it (mode 0770)"},
      {"a link to a folder of the user's",
       [&] {
         EXPECT_EQ(mkdir(own.c_str(), 0700), 0);
         EXPECT_EQ(symlink(own.c_str(), folder.c_str()), 0);
       },
       "it is a symbolic link"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    row.make();
    if (HasFailure())
      return;
    // Links named as the two indexes, to the user's file.
    for (const std::string &f : {quiet, large})
      ASSERT_EQ(symlink(victim.c_str(), HillStore::cache_file(f.c_str()).c_str()), 0);
    expect_not_used(row.reason, HillStore::cache_file(quiet.c_str()));
    ASSERT_EQ(system(("rm -rf '" + folder + "' '" + own + "'").c_str()), 0);
  }
  vt::write_file(folder, "");
  expect_not_used("it is not a folder", "");
}

TEST_F(CacheFolder, AFolderOfAnotherUserIsNotUsed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give the folder to another user";
  ASSERT_EQ(mkdir(dir.file("cache").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string link = HillStore::cache_file(quiet.c_str());
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  expect_not_used("it belongs to another user (uid 65534)", link);
}

TEST_F(CacheFolder, ALinkInPlaceOfTheIndexIsReplacedNotFollowed) {
  struct Row {
    const char *what;
    bool target_exists;
  } rows[] = {{"to a file of the user's", true}, {"to a file not there yet", false}};
  for (const Row &row : rows)
    for (const std::string &f : {quiet, large}) {
      SCOPED_TRACE(std::string(row.what) + " for " + f);
      const std::string c = HillStore::cache_file(f.c_str());
      {
        HillStore first; // makes the folder and the index
        EXPECT_EQ(load_said(first, f), "");
      }
      const std::string good = vt::read_file(c);
      ASSERT_EQ(unlink(c.c_str()), 0);
      if (!row.target_exists)
        unlink(victim.c_str()); // gone already after the first file
      ASSERT_EQ(symlink(victim.c_str(), c.c_str()), 0);
      HillStore s;
      EXPECT_EQ(load_said(s, f),
                "vardel: rebuilding the hill index " + c + ": it is a symbolic link\n");
      EXPECT_EQ(contents(s), text[f]);
      struct stat st;
      EXPECT_TRUE(lstat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode));
      EXPECT_TRUE(vt::read_file(c) == good) << "the index was not made again";
      if (row.target_exists)
        EXPECT_TRUE(vt::read_file(victim) == "the user's own file\n") << "the user's file changed";
      else
        EXPECT_NE(access(victim.c_str(), F_OK), 0);
      HillStore again;
      EXPECT_EQ(load_said(again, f), "");
      EXPECT_EQ(contents(again), text[f]);
    }
}

TEST_F(CacheFolder, AFolderThatMayNotBeWrittenIsNamed) {
  // The folder is the user's but read-only; as root the loads run as "nobody", who owns it then,
  // so that the permission bits count.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("cache").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  }
  struct Row {
    std::string file;
    std::string said;
  } rows[] = {
      {quiet, ""},
      {large, "vardel: cannot write the hill index in " + folder + ": Permission denied\n"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.file);
    const std::string expected = text[row.file];
    const vt::ChildResult r = vt::in_child(
        [&] {
          HillStore s;
          return s.load(row.file.c_str()) == 0 && contents(s) == expected ? 0 : 1;
        },
        true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, row.said);
  }
}

// The index file `bytes` with its parts at hand, to alter fields and seal it again.
struct IndexImage {
  std::string bytes;
  template <class T> T get(size_t at) const {
    T v;
    memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  }
  template <class T> void put(size_t at, const T &v) { memcpy(&bytes[at], &v, sizeof v); }
  hill_index::Header header() const { return get<hill_index::Header>(0); }
  size_t tile_at(size_t i) const {
    return sizeof(hill_index::Header) + header().path_length + i * sizeof(hill_index::TileEntry);
  }
  size_t record_at(size_t i) const {
    return tile_at(header().tile_count) + i * sizeof(hill_index::Record);
  }
  size_t names_at() const { return record_at(header().hill_count); }
  hill_index::TileEntry tile(size_t i) const { return get<hill_index::TileEntry>(tile_at(i)); }
  hill_index::Record record(size_t i) const { return get<hill_index::Record>(record_at(i)); }
  // The record named `name`, and the tile that holds it.
  size_t find(const char *name) const {
    for (size_t i = 0; i < header().hill_count; i++)
      if (bytes.compare(names_at() + record(i).name_offset, strlen(name) + 1,
                        std::string(name, strlen(name) + 1)) == 0)
        return i;
    ADD_FAILURE() << "no record " << name;
    return 0;
  }
  size_t tile_of(size_t record) const {
    size_t t = 0;
    while (tile(t).first + tile(t).count <= record)
      t++;
    return t;
  }
  // Gives record `i` a position and height, with the earth-centred position they give.
  void move(size_t i, double phi, double lam, double height) {
    hill_index::Record r = record(i);
    const geodesy::Vector v = geodesy::ecef({phi, lam, height});
    r.phi = phi, r.lam = lam, r.height = height, r.x = v.x, r.y = v.y, r.z = v.z;
    put(record_at(i), r);
  }
  void set_max_height(size_t t, double h) {
    hill_index::TileEntry e = tile(t);
    e.max_height = h;
    put(tile_at(t), e);
  }
  std::string sealed() const {
    std::string s = bytes;
    hill_index::seal(&s);
    return s;
  }
};

TEST_F(CacheFolder, AnIndexTheTextCouldNotGiveIsMadeAgain) {
  const std::string c = HillStore::cache_file(quiet.c_str());
  {
    HillStore first;
    EXPECT_EQ(load_said(first, quiet), "");
  }
  const IndexImage good{vt::read_file(c)};
  // Sealing gives the checksums the writer gives, so every row below passes them.
  ASSERT_TRUE(good.sealed() == good.bytes);
  const size_t wild = good.find("Wildspitze"), weiss = good.find("Weisskugel"),
               nowhere = good.find("Nowhere");
  ASSERT_EQ(good.tile_of(wild), good.tile_of(weiss));
  const double rad = angles::pi / 180;

  struct Row {
    const char *what;
    std::function<void(IndexImage &)> alter;
  };
  const Row rows[] = {
      // The tile's highest height follows, so only the range checks stop it.
      {"a height above the highest",
       [&](IndexImage &m) {
         m.move(wild, 46.885243 * rad, 10.867279 * rad, 20000);
         m.set_max_height(m.tile_of(wild), 20000);
       }},
      {"a height below the lowest",
       [&](IndexImage &m) { m.move(weiss, 46.797 * rad, 10.727 * rad, -1000); }},
      {"a height that is no number",
       [&](IndexImage &m) { m.move(weiss, 46.797 * rad, 10.727 * rad, NAN); }},
      {"a latitude that is no number in a plain tile",
       [&](IndexImage &m) { m.move(weiss, NAN, 10.727 * rad, 3739); }},
      {"an infinite longitude in a plain tile",
       [&](IndexImage &m) { m.move(weiss, 46.797 * rad, INFINITY, 3739); }},
      {"a position in another tile",
       [&](IndexImage &m) { m.move(weiss, 40.5 * rad, 10.727 * rad, 3739); }},
      {"a plain position in the odd tile",
       [&](IndexImage &m) { m.move(nowhere, 46.5 * rad, 10 * rad, 100); }},
      {"an earth-centred position in another tile's direction",
       [&](IndexImage &m) {
         hill_index::Record r = m.record(weiss);
         const geodesy::Vector v = geodesy::ecef({47.5 * rad, 12.5 * rad, 3739});
         r.x = v.x, r.y = v.y, r.z = v.z;
         m.put(m.record_at(weiss), r);
       }},
      {"an earth-centred position 6 km below the surface",
       [&](IndexImage &m) {
         hill_index::Record r = m.record(weiss);
         r.x *= 0.999, r.y *= 0.999, r.z *= 0.999;
         m.put(m.record_at(weiss), r);
       }},
      {"an earth-centred position for a position that is no number",
       [&](IndexImage &m) {
         hill_index::Record r = m.record(nowhere);
         r.x = 0;
         m.put(m.record_at(nowhere), r);
       }},
      {"an isolation that is no number",
       [&](IndexImage &m) {
         hill_index::Record r = m.record(weiss);
         r.isolation = NAN;
         m.put(m.record_at(weiss), r);
       }},
      {"flags the reader never sets",
       [&](IndexImage &m) {
         hill_index::Record r = m.record(weiss);
         r.flags = HILL_EXPORT;
         m.put(m.record_at(weiss), r);
       }},
      {"a comma in a name", [&](IndexImage &m) { m.bytes[m.names_at() + 4] = ','; }},
      {"a newline in a name", [&](IndexImage &m) { m.bytes[m.names_at() + 4] = '\n'; }},
      {"a NUL in a name", [&](IndexImage &m) { m.bytes[m.names_at() + 4] = '\0'; }},
      {"a name where another one starts",
       [&](IndexImage &m) {
         hill_index::Record r = m.record(weiss);
         r.name_offset = m.record(wild).name_offset;
         m.put(m.record_at(weiss), r);
       }},
      {"a tile's highest height above its records'",
       [&](IndexImage &m) { m.set_max_height(m.tile_of(wild), 3800); }},
      {"a tile's highest height below its records'",
       [&](IndexImage &m) { m.set_max_height(m.tile_of(wild), 100); }},
      {"a tile key beyond the plain tiles",
       [&](IndexImage &m) {
         hill_index::TileEntry t = m.tile(0);
         t.key = hill_index::plain_tiles;
         m.put(m.tile_at(0), t);
       }},
      // Found when the tile is read: the text's tiles are not this table's.
      {"a tile listed at a place its peaks are not in",
       [&](IndexImage &m) {
         hill_index::TileEntry t = m.tile(0);
         t.key = 0;
         m.put(m.tile_at(0), t);
       }},
      {"two tiles of one key",
       [&](IndexImage &m) {
         hill_index::TileEntry t = m.tile(1);
         t.key = m.tile(0).key;
         m.put(m.tile_at(1), t);
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    IndexImage m = good;
    row.alter(m);
    vt::write_file(c, m.sealed());
    testing::internal::CaptureStderr();
    HillStore s;
    ASSERT_EQ(s.load(quiet.c_str()), 0);
    EXPECT_EQ(contents(s), text[quiet]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vardel: rebuilding the hill index " + c + ": it is damaged\n");
    EXPECT_TRUE(vt::read_file(c) == good.bytes) << "the index was not made again";
  }
}

TEST_F(CacheFolder, MoreRecordsThanTheDataFileHoldsAreNotRead) {
  // A tile claiming more records than the data file has lines, its records in a sparse file of
  // the size that promises: nothing of them is allocated or read.
  const std::string c = HillStore::cache_file(quiet.c_str());
  {
    HillStore first;
    EXPECT_EQ(load_said(first, quiet), "");
  }
  const IndexImage good{vt::read_file(c)};
  const uint64_t most = (HillStore::cache_min_bytes + 1000 + 1) / 3;
  for (const uint64_t count : {uint64_t{UINT32_MAX}, most + 1}) {
    SCOPED_TRACE(count);
    hill_index::Header h = good.header();
    const size_t tiles_at = good.tile_at(0);
    h.hill_count = count;
    h.tile_count = 1;
    h.names_size = count;
    h.file_size = tiles_at + sizeof(hill_index::TileEntry) + count * sizeof(hill_index::Record) +
                  h.names_size;
    IndexImage m{good.bytes.substr(0, tiles_at)};
    m.put(0, h);
    m.bytes.append(sizeof(hill_index::TileEntry), '\0');
    m.put(tiles_at, hill_index::TileEntry{0, static_cast<uint32_t>(count), 0, 0, count, 1000, 0});
    const std::string head = m.sealed();
    const int fd = open(c.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const bool made = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                      ftruncate(fd, static_cast<off_t>(h.file_size)) == 0;
    close(fd);
    if (!made)
      GTEST_SKIP() << "the file system of " << c << " makes no sparse file of " << h.file_size
                   << " bytes";
    HillStore s;
    EXPECT_EQ(load_said(s, quiet), "vardel: rebuilding the hill index " + c + ": it is damaged\n");
    EXPECT_EQ(s.size(), good.header().hill_count);
    EXPECT_EQ(contents(s), text[quiet]);
    EXPECT_TRUE(vt::read_file(c) == good.bytes) << "the index was not made again";
  }
}

} // namespace
