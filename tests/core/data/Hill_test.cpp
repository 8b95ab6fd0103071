// Hill and Hills: list growth and identity, the five sort orders and duplicate marking.

#include "Hill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns the hills of a test; the lists under test only refer to them.
struct Pool {
  std::vector<std::unique_ptr<Hill>> hills;
  Hill *make(const char *name, double phi = 0, double lam = 0, double h = 0) {
    hills.emplace_back(new Hill(name, phi, lam, h));
    return hills.back().get();
  }
};

std::vector<std::string> names(const Hills &l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.get_num(); i++)
    out.push_back(l.get(i)->name);
  return out;
}

TEST(Hill, ConstructorCopiesNameAndZeroesDerivedFields) {
  char name[] = "Piz Alpha";
  Hill h(name, 0.8, 0.14, 950);
  name[0] = 'X'; // the hill keeps its own copy
  EXPECT_STREQ(h.name, "Piz Alpha");
  EXPECT_EQ(h.phi, 0.8);
  EXPECT_EQ(h.lam, 0.14);
  EXPECT_EQ(h.height, 950);
  EXPECT_EQ(h.flags, 0);
  EXPECT_EQ(h.alph, 0);
  EXPECT_EQ(h.a_nick, 0);
  EXPECT_EQ(h.dist, 0);
  EXPECT_EQ(h.x, 0);
  EXPECT_EQ(h.y, 0);
  EXPECT_EQ(h.label_x, 0);
  EXPECT_EQ(h.label_y, 0);
}

TEST(Hills, GrowsKeepsOrderAndStaysUsableAfterClear) {
  Pool pool;
  Hills l;
  EXPECT_EQ(l.get_num(), 0);
  std::vector<Hill *> added;
  for (int i = 0; i < 450; i++) // past 100, 200 and 400 entries
    added.push_back(pool.make(std::to_string(i).c_str()));
  for (Hill *h : added)
    l.add(h);
  ASSERT_EQ(l.get_num(), 450);
  for (int i = 0; i < 450; i++)
    ASSERT_EQ(l.get(i), added[i]);
  EXPECT_EQ(l.get(-1), nullptr);
  EXPECT_EQ(l.get(450), nullptr);

  l.clear();
  EXPECT_EQ(l.get_num(), 0);
  EXPECT_EQ(l.get(0), nullptr);
  l.sort(Hills::SORT_NAME); // no array: nothing to do
  for (int i = 0; i < 150; i++)
    l.add(added[i]);
  EXPECT_EQ(l.get_num(), 150);
  EXPECT_EQ(l.get(149), added[149]);
}

TEST(Hills, CopySharesHillsAndAppendAddsAll) {
  Pool pool;
  Hills a;
  a.add(pool.make("A"));
  a.add(pool.make("B"));
  Hills copy(&a);
  EXPECT_EQ(names(copy), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(copy.get(0), a.get(0));

  Hills cleared;
  cleared.clear();
  Hills copy_of_cleared(&cleared);
  EXPECT_EQ(copy_of_cleared.get_num(), 0);
  copy_of_cleared.add(pool.make("C"));
  EXPECT_EQ(copy_of_cleared.get_num(), 1);

  copy.add(&a); // no test for entries already present
  EXPECT_EQ(names(copy), (std::vector<std::string>{"A", "B", "A", "B"}));
  a.add(&a); // appending a list to itself doubles it once
  EXPECT_EQ(names(a), (std::vector<std::string>{"A", "B", "A", "B"}));
}

TEST(Hills, RemoveAndContainsWorkByIdentity) {
  Pool pool;
  Hills l;
  Hill *a = pool.make("A", 1, 1, 1), *b = pool.make("B"), *c = pool.make("C");
  Hill *twin = pool.make("A", 1, 1, 1);
  l.add(a);
  l.add(b);
  l.add(c);
  EXPECT_EQ(l.contains(a), 1);
  EXPECT_EQ(l.contains(twin), 0);
  l.remove(twin);
  EXPECT_EQ(names(l), (std::vector<std::string>{"A", "B", "C"}));
  l.remove(b);
  EXPECT_EQ(names(l), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(l.contains(b), 0);
  l.remove(c);
  l.remove(a);
  EXPECT_EQ(l.get_num(), 0);
}

TEST(Hills, ClobberDestroysTheHills) {
  // The sanitizer build reports a leak or a double free if clobber does not destroy each once.
  Hills l;
  l.add(new Hill("A", 0, 0, 0));
  l.add(new Hill("B", 0, 0, 0));
  l.clobber();
  EXPECT_EQ(l.get_num(), 0);
  l.add(new Hill("C", 0, 0, 0));
  EXPECT_EQ(l.get_num(), 1);
  l.clobber();
}

// One row per numeric sort order: the key each hill gets and the expected order of names.
struct NumericSortCase {
  Hills::SortType type;
  std::vector<double> keys; // for hills named a, b, c, d in that order
  std::vector<std::string> expected;
};

TEST(Hills, NumericSortOrders) {
  const NumericSortCase cases[] = {
      {Hills::SORT_ALPHA, {1.0, 6.2, 0.1, 3.0}, {"b", "d", "a", "c"}},   // descending
      {Hills::SORT_PHI, {0.80, 0.82, -0.1, 0.81}, {"b", "d", "a", "c"}}, // north first
      {Hills::SORT_LABEL_Y, {10, -5, 30, 20}, {"c", "d", "a", "b"}},     // baseline, descending
      {Hills::SORT_X, {10, -5, 30, 20}, {"b", "a", "d", "c"}},           // ascending
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.type);
    Pool pool;
    Hills l;
    const char *n[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; i++) {
      Hill *h = pool.make(n[i]);
      switch (row.type) {
      case Hills::SORT_ALPHA: h->alph = row.keys[i]; break;
      case Hills::SORT_PHI: h->phi = row.keys[i]; break;
      case Hills::SORT_LABEL_Y:
        // Key is y + label_y: split it so both parts count.
        h->y = row.keys[i] + 4;
        h->label_y = -4;
        break;
      default: h->x = row.keys[i]; break;
      }
      l.add(h);
    }
    l.sort(row.type);
    EXPECT_EQ(names(l), row.expected);
  }
}

TEST(Hills, SortByNameFoldsAsciiCaseAndOrdersEqualNamesByHeight) {
  Pool pool;
  Hills l;
  l.add(pool.make("beta", 0, 0, 100));
  l.add(pool.make("Alp", 0, 0, 3000));
  l.add(pool.make("\xc3\x84lpele", 0, 0, 100)); // "Ä..." sorts after ASCII letters, as bytes
  l.add(pool.make("alp", 0, 0, 1000));
  l.add(pool.make("Zeta", 0, 0, 1));
  l.sort(Hills::SORT_NAME);
  ASSERT_EQ(l.get_num(), 5);
  // alp and Alp together, the lower one first.
  EXPECT_EQ(l.get(0)->height, 1000);
  EXPECT_EQ(l.get(1)->height, 3000);
  EXPECT_STREQ(l.get(2)->name, "beta");
  EXPECT_STREQ(l.get(3)->name, "Zeta");
  EXPECT_STREQ(l.get(4)->name, "\xc3\x84lpele");

  // Heights less than 1 m apart compare equal; a metre or more apart they do not.
  Hills pair;
  Hill *high = pool.make("Same", 0, 0, 2000.9), *low = pool.make("Same", 0, 0, 2000.0);
  pair.add(high);
  pair.add(low);
  Hills pair2(&pair);
  pair.sort(Hills::SORT_NAME);
  EXPECT_EQ(pair.get_num(), 2); // either order is right for a tie
  low->height = 1999.9;
  pair2.sort(Hills::SORT_NAME);
  EXPECT_EQ(pair2.get(0), low);
}

TEST(Hills, SortWithoutWorkOrUnknownTypeLeavesOrder) {
  Pool pool;
  Hills one;
  one.add(pool.make("only"));
  one.sort(Hills::SORT_ALPHA);
  EXPECT_STREQ(one.get(0)->name, "only");

  Hills l;
  Hill *a = pool.make("a"), *b = pool.make("b");
  a->alph = 1;
  b->alph = 2;
  l.add(a);
  l.add(b);
  testing::internal::CaptureStderr();
  l.sort(static_cast<Hills::SortType>(7));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Unknown sort type 7\n");
  EXPECT_EQ(names(l), (std::vector<std::string>{"a", "b"}));
}

// The key of the sorts compared below, for the qsort reference (which takes no context).
Hills::SortType reference_type;
double reference_key(const Hill *h) {
  return reference_type == Hills::SORT_ALPHA ? h->alph
         : reference_type == Hills::SORT_PHI ? h->phi
                                             : h->x;
}
int reference_compare(const void *p1, const void *p2) {
  double a = reference_key(*static_cast<Hill *const *>(p1));
  double b = reference_key(*static_cast<Hill *const *>(p2));
  int down = b > a ? 1 : (a > b ? -1 : 0);
  return reference_type == Hills::SORT_X ? -down : down;
}

TEST(Hills, NumericSortsGiveTheLibraryOrderForTiedKeys) {
  // Lists with many equal keys (-0 beside +0), shuffled, in order or nearly so: the order, ties
  // included, must be that of the C library's sort through the hill pointers.
  std::mt19937 rng(7);
  for (Hills::SortType t : {Hills::SORT_ALPHA, Hills::SORT_PHI, Hills::SORT_X}) {
    for (int round = 0; round < 20; round++) {
      Pool pool;
      Hills l;
      std::vector<Hill *> want;
      const int n = 2 + static_cast<int>(rng() % 3000);
      for (int i = 0; i < n; i++) {
        Hill *h = pool.make("h");
        double v = static_cast<double>(rng() % 40) - 20.0;
        if (v == 0.0 && rng() % 2)
          v = -0.0;
        if (round % 3 != 2) // in order, ties in runs of 7
          v = (t == Hills::SORT_X ? i : n - i) / 7;
        if (round % 3 == 1 && rng() % 50 == 0) // nearly so
          v += static_cast<double>(rng() % 5) - 2.0;
        h->alph = h->phi = h->x = v;
        want.push_back(h);
        l.add(h);
      }
      reference_type = t;
      qsort(want.data(), want.size(), sizeof(Hill *), reference_compare);
      l.sort(t);
      SCOPED_TRACE(std::to_string(t) + " round " + std::to_string(round));
      ASSERT_EQ(l.get_num(), n);
      for (int i = 0; i < n; i++)
        ASSERT_EQ(l.get(i), want[i]) << "at " << i;
    }
  }
}

TEST(Hills, SortToleratesNaNAndHugeKeys) {
  // NaN keys compare equal to everything and huge height differences must not overflow: the
  // sanitizer build fails on either fault. The finite keys still come out in order when no NaN
  // separates them.
  Pool pool;
  Hills l;
  for (int i = 0; i < 50; i++) {
    Hill *h = pool.make("Same", 0, 0, (i % 2) ? 1e300 : -1e300);
    h->alph = (i % 7 == 0) ? NAN : i;
    h->x = h->alph;
    l.add(h);
  }
  l.sort(Hills::SORT_NAME);
  l.sort(Hills::SORT_ALPHA);
  l.sort(Hills::SORT_X);
  l.sort(Hills::SORT_LABEL_Y);
  EXPECT_EQ(l.get_num(), 50);

  Hills h2;
  h2.add(pool.make("N", 0, 0, NAN));
  h2.add(pool.make("N", 0, 0, 5));
  h2.sort(Hills::SORT_NAME);
  EXPECT_EQ(h2.get_num(), 2);
}

// mark_duplicates with the panorama's tolerance of 0.00001 rad and the fixed 50 m.
struct DuplicateCase {
  const char *what;
  double phi2, lam2, height2; // second hill; the first is at (0.8, 0.2) and 2000 m
  int flags1, flags2;         // flags before marking
  bool first_is_north;        // whether the first hill comes first in latitude order
  int expect1, expect2;       // flags after marking
};

TEST(Hills, MarkDuplicates) {
  const double tol = 0.00001;
  const DuplicateCase cases[] = {
      {"same place, 40 m apart", 0.8, 0.2, 2040, 0, 0, true, 0, HILL_DUPLICATE},
      {"same place, 50 m apart (inclusive)", 0.8, 0.2, 2050, 0, 0, true, 0, HILL_DUPLICATE},
      {"same place, 60 m apart", 0.8, 0.2, 2060, 0, 0, true, 0, 0},
      {"longitudes two tolerances apart", 0.8, 0.2 + 2 * tol, 2000, 0, 0, true, 0, 0},
      {"latitude one tolerance south", 0.8 - tol, 0.2, 2000, 0, 0, true, 0, HILL_DUPLICATE},
      {"track point at the mountain", 0.8, 0.2, 2000, 0, HILL_TRACK_POINT, true, 0,
       HILL_TRACK_POINT},
      {"track point first does not mark", 0.8 + tol / 2, 0.2, 2000, 0, HILL_TRACK_POINT, false, 0,
       HILL_TRACK_POINT},
      {"later one already visible", 0.8 - tol / 2, 0.2, 2000, 0, HILL_VISIBLE, true, 0,
       HILL_VISIBLE},
      {"later one flagless, earlier hidden", 0.8 + tol / 2, 0.2, 2000, 0, HILL_HIDDEN, false,
       HILL_DUPLICATE, HILL_HIDDEN},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    Pool pool;
    Hill *h1 = pool.make("one", 0.8, 0.2, 2000);
    Hill *h2 = pool.make("two", row.phi2, row.lam2, row.height2);
    h1->flags = row.flags1;
    h2->flags = row.flags2;
    Hills l;
    l.add(h2); // added in the wrong order: the marking sorts first
    l.add(h1);
    l.mark_duplicates(tol);
    if (row.phi2 != 0.8) {
      EXPECT_EQ(h1->flags, row.expect1);
      EXPECT_EQ(h2->flags, row.expect2);
      EXPECT_EQ(l.get(0), row.first_is_north ? h1 : h2); // the list stays in latitude order
    } else {
      // Equal latitudes leave the unstable sort in either order: only the one behind can be
      // marked, and a track point keeps its own flag.
      EXPECT_EQ(l.get(0)->flags & HILL_DUPLICATE, 0);
      EXPECT_EQ((l.get(1)->flags & HILL_DUPLICATE) != 0, (row.expect2 & HILL_DUPLICATE) != 0);
      EXPECT_EQ(h2->flags & HILL_TRACK_POINT, row.flags2 & HILL_TRACK_POINT);
    }
  }
}

TEST(Hills, MarkDuplicatesFollowsChainsFromTheFirstMember) {
  // Three entries 0.6 tolerances apart in latitude: the second is within the first's band and
  // the third within the second's (but not the first's). A marked hill still serves as
  // reference, so both later ones are marked.
  const double tol = 0.00001;
  Pool pool;
  Hills l;
  Hill *a = pool.make("a", 0.8, 0.2, 2000);
  Hill *b = pool.make("b", 0.8 - 0.6 * tol, 0.2, 2000);
  Hill *c = pool.make("c", 0.8 - 1.2 * tol, 0.2, 2000);
  l.add(c);
  l.add(a);
  l.add(b);
  l.mark_duplicates(tol);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(b->flags, HILL_DUPLICATE);
  EXPECT_EQ(c->flags, HILL_DUPLICATE);
}

} // namespace
