// The hidden test: the pairwise definition and a sweep that gives the same flags in O(n log n).
//
// Notation: a hill has bearing α (alph) and elevation ε (a_nick), radians, and distance d
// (dist, the horizontal distance in metres; only its order matters here); h is the threshold
// hide_value > 0 (a slope in the picture).
//
// For a hider n and a hill m with Δ = α_m − α_n, |Δ| ≤ π/2, d_n ≤ d_m and ε_n ≥ ε_m, m is hidden
// when (ε_n − ε_m) / |Δ| > h, or Δ = 0 and ε_n > ε_m. Over the reals that says m lies below the
// tent T_n(α) = ε_n − h·|α − α_n|, and
//   for α_n ≤ α_m:  ε_n − ε_m > h·(α_m − α_n)  ⇔  (ε_n + h·α_n) > (ε_m + h·α_m)
//   for α_n ≥ α_m:  ε_n − ε_m > h·(α_n − α_m)  ⇔  (ε_n − h·α_n) > (ε_m − h·α_m)
// So a sweep in order of distance inserts the hiders into two range-maximum structures over their
// bearings (keys ε + h·α and ε − h·α), and each hill asks for the maxima over the bearings
// [α_m − r, α_m] and [α_m, α_m + r] among the hiders not farther than itself, where
// r = min(π/2, (ε_top − ε_bottom) / h) with ε_top the highest hider and ε_bottom the lowest hill:
// a hider farther off in bearing would need to stand above ε_top. A query reads outward from the
// hill's own bearing and stops at the first value above the hill's key.
//
// Exactness: the program decides with the slope as a floating-point quotient, which can differ
// from the key comparison by rounding. A maximum clearly above the hill's own key (by more than
// a bound on those rounding errors, eps) names a hider, which is then checked with the pairwise
// expression itself; a maximum clearly below means no hider passes; anything in between, and the
// rare hill or hider with a bearing or elevation that is no finite number or a bearing outside
// ±64 rad, is decided by the pairwise expression over the whole list. The result is the pairwise
// test's, flag for flag.

#include "HiddenTest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const int relevant_flags = HILL_DUPLICATE | HILL_TRACK_POINT;

// Whether n hides m, for n other than m and n neither duplicate nor track point: the pairwise
// definition, expression for expression.
inline bool hides(double n_alph, double n_nick, double n_dist, double m_alph, double m_nick,
                  double m_dist, double hide_value, double window) {
  double delta = m_alph - n_alph;
  if (fabs(delta) > window)
    return false;
  if (n_dist > m_dist || m_nick > n_nick)
    return false;
  double s = (n_nick - m_nick) / fabs(delta);
  return std::isinf(s) || s > hide_value;
}

inline bool hides(const Hill *n, const Hill *m, double hide_value, double window) {
  return hides(n->alph, n->a_nick, n->dist, m->alph, m->a_nick, m->dist, hide_value, window);
}

// The list position of the first hill that hides m (m not a duplicate), or −1 for none.
int hidden_pairwise(const Hills *hills, const Hill *m, double hide_value, double window) {
  for (int j = 0; j < hills->get_num(); j++) {
    const Hill *n = hills->get(j);
    if ((n->flags & relevant_flags) || n == m)
      continue;
    if (hides(n, m, hide_value, window))
      return j;
  }
  return -1;
}

// Range maxima over positions 0 … n−1 whose values only ever rise (from −∞), in levels of
// blocks of 32: level 0 holds the values, entry i of level L the maximum of entries 32i … 32i+31
// of level L − 1. A range is read from one end to the other, taking at each step the largest
// aligned block that lies inside what is left of it: about 2 · 32 entries per level, read in
// runs, which the caches and the prefetcher serve far better than the scattered nodes of a
// binary tree. The reading stops at the first value above a threshold.
class MaxTree {
public:
  explicit MaxTree(int n) {
    int size = std::max(n, 1);
    do {
      level_.emplace_back(static_cast<size_t>(size), -HUGE_VAL);
      size = (size + fan - 1) / fan;
    } while (level_.back().size() > 1);
  }
  // Raises position i to v (v not below its value): a level whose block is already at least v
  // leaves the levels above unchanged too.
  void raise(int i, double v) {
    for (size_t L = 0; L < level_.size(); L++, i /= fan) {
      if (!(level_[L][i] < v))
        break;
      level_[L][i] = v;
    }
  }
  double leaf(int i) const { return level_[0][i]; }
  // The maximum over [lo, hi) (−∞ for an empty range), read upward from lo or, with `down`,
  // downward from hi − 1; or, as soon as a value above `stop` is met, that value, with its
  // position in *at (the first such position in the reading order). *at is −1 when no value
  // is above `stop`.
  double max_until(int lo, int hi, double stop, int *at, bool down) const {
    double best = -HUGE_VAL;
    *at = -1;
    size_t L = 0;
    long span = 1;           // positions per entry at level L
    long i = down ? hi : lo; // the reading has covered [lo, i) upward or [i, hi) downward
    while (down ? i > lo : i < hi) {
      // Up a level when i lies on a boundary of the next level's blocks and a whole block of
      // it fits into what is left; else the entry at this level if it fits; else down a level.
      const long up = span * fan;
      if (L + 1 < level_.size() && i % up == 0 && (down ? i - up >= lo : i + up <= hi)) {
        L++;
        span = up;
        continue;
      }
      if (down ? i - span >= lo : i + span <= hi) {
        const long entry = (down ? i - span : i) / span;
        const double v = level_[L][entry];
        if (v > stop)
          return descend(L, entry, stop, at, down);
        best = std::max(best, v);
        i += down ? -span : span;
      } else {
        L--;
        span /= fan;
      }
    }
    return best;
  }

private:
  static const int fan = 32;
  // From entry `entry` of level L, above `stop`, down to the first position above it in the
  // reading order.
  double descend(size_t L, long entry, double stop, int *at, bool down) const {
    const double v = level_[L][entry];
    for (; L > 0; L--) {
      const std::vector<double> &below = level_[L - 1];
      const long first = entry * fan, last = std::min<long>(first + fan, below.size()) - 1;
      entry = -1;
      if (down) {
        for (long c = last; c >= first && entry < 0; c--)
          if (below[c] > stop)
            entry = c;
      } else {
        for (long c = first; c <= last && entry < 0; c++)
          if (below[c] > stop)
            entry = c;
      }
    }
    *at = static_cast<int>(entry);
    return v;
  }
  std::vector<std::vector<double>> level_;
};

} // namespace

void HiddenTest::mark(Hills *hills, double hide_value, double pi, const unsigned char *targets,
                      const Values *values, int *witness) {
  // For a few dozen hills the pairwise test is as fast and needs no trees.
  if (hide_value > 0 && hills->get_num() >= 64)
    mark_sweep(hills, hide_value, pi, targets, values, witness);
  else
    mark_pairwise(hills, hide_value, pi, targets, witness);
}

void HiddenTest::mark_pairwise(Hills *hills, double hide_value, double pi,
                               const unsigned char *targets, int *witness) {
  const double window = pi / 2.0;
  for (int i = 0; i < hills->get_num(); i++) {
    Hill *m = hills->get(i);
    if (targets && !targets[i])
      continue;
    m->flags &= ~HILL_HIDDEN;
    if (witness)
      witness[i] = -1;
    if (m->flags & HILL_DUPLICATE)
      continue;
    const int by = hidden_pairwise(hills, m, hide_value, window);
    if (by >= 0) {
      m->flags |= HILL_HIDDEN;
      if (witness)
        witness[i] = by;
    }
  }
}

namespace {

// Sorts (key, value) pairs by ascending key, the keys no NaN; the order of equal keys is left
// open (−0 may come before +0). Long lists go through an LSD radix sort: the key's bits mapped
// to an unsigned integer of the same order (sign bit set for positive numbers, all bits flipped
// for negative ones), six passes of 11 bits, a pass skipped when every key has the same digit.
// It executes more instructions than std::sort (10 to 15 % more for the whole sweep) but no
// branch that depends on the keys, while std::sort mispredicts a good part of its comparisons of
// these random distances: with 10,000 to 100,000 close hills the sweep takes about 15 % less time.
void sort_by_key(std::vector<std::pair<double, int>> &v) {
  const size_t n = v.size();
  if (n < 2048) {
    std::sort(v.begin(), v.end(),
              [](const std::pair<double, int> &a, const std::pair<double, int> &b) {
                return a.first < b.first;
              });
    return;
  }
  const int bits = 11, passes = 6, buckets = 1 << bits;
  std::vector<std::pair<uint64_t, int>> a(n), b(n);
  std::vector<uint32_t> count(static_cast<size_t>(passes) * buckets, 0);
  for (size_t i = 0; i < n; i++) {
    uint64_t u;
    memcpy(&u, &v[i].first, sizeof u);
    u = (u >> 63) ? ~u : (u | (uint64_t{1} << 63));
    a[i] = {u, v[i].second};
    for (int p = 0; p < passes; p++)
      count[p * buckets + ((u >> (p * bits)) & (buckets - 1))]++;
  }
  for (int p = 0; p < passes; p++) {
    uint32_t *c = &count[static_cast<size_t>(p) * buckets];
    const uint64_t first_digit = (a[0].first >> (p * bits)) & (buckets - 1);
    if (c[first_digit] == n)
      continue; // every key has this digit
    uint32_t sum = 0;
    for (int d = 0; d < buckets; d++) {
      const uint32_t k = c[d];
      c[d] = sum;
      sum += k;
    }
    for (size_t i = 0; i < n; i++)
      b[c[(a[i].first >> (p * bits)) & (buckets - 1)]++] = a[i];
    a.swap(b);
  }
  for (size_t i = 0; i < n; i++) {
    uint64_t u = a[i].first;
    u = (u >> 63) ? (u & ~(uint64_t{1} << 63)) : ~u;
    memcpy(&v[i].first, &u, sizeof u);
    v[i].second = a[i].second;
  }
}

} // namespace

void HiddenTest::block_tops(const double *nick, const unsigned char *flags, int num,
                            std::vector<double> *tops) {
  tops->assign(static_cast<size_t>((num + block - 1) / block), -HUGE_VAL);
  for (int j = 0; j < num; j++)
    if (!(flags[j] & relevant_flags) && nick[j] > (*tops)[j / block])
      (*tops)[j / block] = nick[j];
}

int HiddenTest::find_hider(const Values &c, int num, bool sorted, const std::vector<double> &tops,
                           int self, double m_alph, double m_nick, double m_dist, double hide_value,
                           double pi) {
  const double window = pi / 2.0;
  auto check = [&](int j) {
    return j != self && !(c.flags[j] & relevant_flags) &&
           hides(c.alph[j], c.nick[j], c.dist[j], m_alph, m_nick, m_dist, hide_value, window);
  };
  const bool bounded = sorted && std::isfinite(m_alph) && std::isfinite(m_nick) && hide_value > 0 &&
                       std::isfinite(hide_value);
  if (!bounded) {
    for (int j = 0; j < num; j++)
      if (check(j))
        return j;
    return -1;
  }
  const double top = tops.empty() ? -HUGE_VAL : *std::max_element(tops.begin(), tops.end());
  // Nothing stands at or above the hill: no candidate passes n.a_nick ≥ m.a_nick (a NaN
  // elevation never hides).
  if (top < m_nick)
    return -1;
  // A hider n passes (ε_n − ε_m) / |Δ| > h only when ε_n − ε_m > h·|Δ|·(1 − δ), δ the rounding
  // of the quotient and of Δ: so within |Δ| < (top − ε_m) / h, and only in a block whose
  // highest hill stands above h times the block's least bearing difference. The relative 1e-9
  // and the absolute 1e-12 and 1e-9 (radians) margins lie far above those roundings.
  const double reach =
      std::isfinite(top) ? std::min(window, (top - m_nick) / hide_value * (1.0 + 1e-9)) : window;
  const double upper = m_alph + reach + 1e-9, lower = m_alph - reach - 1e-9;
  const double *first = c.alph, *last = c.alph + num;
  const int lo = static_cast<int>(
      std::partition_point(first, last, [&](double a) { return a > upper; }) - first);
  const int hi = static_cast<int>(
      std::partition_point(first + lo, last, [&](double a) { return a >= lower; }) - first);
  for (int j = lo; j < hi;) {
    const int b = j / block;
    const int end = std::min(hi, (b + 1) * block);
    double gap = 0; // least bearing difference to the hills j … end − 1 (alph descends)
    if (m_alph > c.alph[j])
      gap = m_alph - c.alph[j];
    else if (m_alph < c.alph[end - 1])
      gap = c.alph[end - 1] - m_alph;
    if ((tops[b] - m_nick) * (1.0 + 1e-9) + 1e-12 < hide_value * (gap - 1e-12)) {
      j = end;
      continue;
    }
    for (; j < end; j++)
      if (check(j))
        return j;
  }
  return -1;
}

void HiddenTest::mark_sweep(Hills *hills, double hide_value, double pi,
                            const unsigned char *targets, const Values *values, int *witness) {
  // The keys need a finite positive threshold (an infinite one leaves only the infinite slopes,
  // which the pairwise test handles).
  if (!(hide_value > 0) || !std::isfinite(hide_value)) {
    mark_pairwise(hills, hide_value, pi, targets, witness);
    return;
  }
  const double h = hide_value, window = pi / 2.0;
  // Bearing margin of the range bounds: a plain difference within a limit after rounding may
  // lie a few units in the last place outside [α_m − limit, α_m + limit]; wider ranges only add
  // candidates.
  const double margin = 1e-9;
  const int num = hills->get_num();

  // One hill as the sweep sees it. A hill is regular when its bearing is a plain angle
  // (|α| ≤ 64, so that the bearing bounds round far below the margin) and its elevation and both
  // keys are finite; the trees hold the regular hiders. Other hiders, if any, are checked
  // pairwise against every hill, and other hills against every hider.
  struct Entry {
    double alph, nick, dist;
    int index;                  // in the list
    int position;               // in bearing order among the regular hiders, or −1
    int lo, mid_lo, mid_hi, hi; // bearing bounds of the queries, positions (regular hills)
    bool hider, regular;
    bool target; // decided (else it only hides)
  };
  std::vector<Entry> hiders, others; // regular hiders; every other query
  std::vector<int> odd_hiders;
  hiders.reserve(num);
  double top = -HUGE_VAL, bottom = HUGE_VAL; // elevations of regular hiders and regular hills
  for (int i = 0; i < num; i++) {
    if (!targets || targets[i])
      hills->get(i)->flags &= ~HILL_HIDDEN;
    const Hill *m = values ? nullptr : hills->get(i);
    const int flags = values ? values->flags[i] : m->flags;
    if (flags & HILL_DUPLICATE)
      continue;
    Entry e;
    e.alph = values ? values->alph[i] : m->alph;
    e.nick = values ? values->nick[i] : m->a_nick;
    e.dist = values ? values->dist[i] : m->dist;
    e.index = i;
    e.position = -1;
    e.hider = !(flags & relevant_flags);
    e.regular = fabs(e.alph) <= 64.0 && std::isfinite(e.nick) &&
                std::isfinite(e.nick + h * e.alph) && std::isfinite(e.nick - h * e.alph);
    e.target = !targets || targets[i];
    if (e.regular && e.target)
      bottom = std::min(bottom, e.nick);
    if (e.hider && e.regular) {
      top = std::max(top, e.nick);
      hiders.push_back(e);
    } else {
      if (e.hider)
        odd_hiders.push_back(i);
      if (e.target)
        others.push_back(e);
    }
  }

  // Regular hiders by ascending bearing. The panorama's lists come sorted by descending bearing,
  // which needs only a reversal.
  auto by_bearing = [](const Entry &a, const Entry &b) { return a.alph < b.alph; };
  if (std::is_sorted(hiders.rbegin(), hiders.rend(), by_bearing))
    std::reverse(hiders.begin(), hiders.end());
  else
    std::sort(hiders.begin(), hiders.end(), by_bearing);
  const int k = static_cast<int>(hiders.size());
  std::vector<double> bearing(k);
  for (int p = 0; p < k; p++) {
    hiders[p].position = p;
    bearing[p] = hiders[p].alph;
  }

  // A hider n passes only when (ε_n − ε_m) / |Δ| > h, so within |Δ| < (top − bottom) / h, which
  // narrows the bearing ranges (the relative 1e-9 covers the rounding of the quotient). The
  // bounds of the hiders' own queries grow with their bearing: one pass of four pointers finds
  // them (each the std::lower_bound or std::upper_bound it stands for).
  const double reach = std::min(window, std::max(0.0, (top - bottom) / h * (1.0 + 1e-9)));
  {
    int lo = 0, mid_lo = 0, mid_hi = 0, hi = 0;
    for (int p = 0; p < k; p++) {
      const double a = bearing[p];
      while (lo < k && bearing[lo] < a - reach - margin)
        lo++;
      while (mid_lo < k && bearing[mid_lo] < a - margin)
        mid_lo++;
      while (mid_hi < k && !(bearing[mid_hi] > a + margin))
        mid_hi++;
      while (hi < k && !(bearing[hi] > a + reach + margin))
        hi++;
      hiders[p].lo = lo;
      hiders[p].mid_lo = mid_lo;
      hiders[p].mid_hi = mid_hi;
      hiders[p].hi = hi;
    }
  }
  for (Entry &e : others) {
    if (!e.regular)
      continue;
    auto at = [&](double x, bool upper) {
      return static_cast<int>((upper ? std::upper_bound(bearing.begin(), bearing.end(), x)
                                     : std::lower_bound(bearing.begin(), bearing.end(), x)) -
                              bearing.begin());
    };
    e.lo = at(e.alph - reach - margin, false);
    e.mid_lo = at(e.alph - margin, false);
    e.mid_hi = at(e.alph + margin, true);
    e.hi = at(e.alph + reach + margin, true);
  }
  // The hiders' values by position, for checking a witness.
  struct Point {
    double alph, nick, dist;
  };
  std::vector<Point> points(k);
  for (int p = 0; p < k; p++)
    points[p] = {hiders[p].alph, hiders[p].nick, hiders[p].dist};

  // Queries by ascending distance, a NaN distance last (no hider is farther than it): the
  // distances are sorted with their slots (0 … k−1 the hiders, then the others), and the
  // entries follow.
  std::vector<std::pair<double, int>> slots;
  slots.reserve(hiders.size() + others.size());
  std::vector<int> nan_slots;
  for (int s = 0; s < static_cast<int>(hiders.size() + others.size()); s++) {
    const Entry &e = s < k ? hiders[s] : others[s - k];
    if (std::isnan(e.dist))
      nan_slots.push_back(s);
    else
      slots.push_back({e.dist, s});
  }
  sort_by_key(slots);
  const int finite_distances = static_cast<int>(slots.size());
  for (int s : nan_slots)
    slots.push_back({NAN, s});
  std::vector<Entry> order(slots.size());
  for (size_t q = 0; q < slots.size(); q++) {
    const int s = slots[q].second;
    order[q] = s < k ? hiders[s] : others[s - k];
  }
  const int queries = static_cast<int>(order.size());

  MaxTree left(k), right(k); // keys ε + h·α and ε − h·α, by position
  auto insert = [&](const Entry &e) {
    if (e.position >= 0) {
      left.raise(e.position, e.nick + h * e.alph);
      right.raise(e.position, e.nick - h * e.alph);
    }
  };
  // A hider with a NaN distance is never farther than anything: in the trees from the start.
  for (int q = finite_distances; q < queries; q++)
    insert(order[q]);

  // Maximum of a tree over [a, b), stopping early at a value above `stop` (witness in *at),
  // read from the end nearer to the hill's own bearing (`down` for ranges below it), where a
  // hider most likely stands: short runs, such as the hills within the margin of the hill's
  // own bearing, are read directly.
  auto range_max = [](const MaxTree &t, int a, int b, double stop, int *at, bool down) {
    *at = -1;
    if (b - a > 8)
      return t.max_until(a, b, stop, at, down);
    double best = -HUGE_VAL;
    for (int p = a; p < b; p++) {
      const double v = t.leaf(p);
      if (v > stop) {
        *at = p;
        return v;
      }
      best = std::max(best, v);
    }
    return best;
  };

  // The list position of the hider found for each hill, or −1.
  std::vector<int> hidden(num, -1);
  int inserted = 0;
  for (int q = 0; q < queries; q++) {
    const Entry &m = order[q];
    // Hiders not farther than m: n.dist > m.dist is false for them.
    while (inserted < finite_distances && !(order[inserted].dist > m.dist))
      insert(order[inserted++]);
    if (!m.target)
      continue;

    if (!m.regular) {
      hidden[m.index] = hidden_pairwise(hills, hills->get(m.index), h, window);
      continue;
    }
    int found = -1;
    for (int n : odd_hiders) {
      const Hill *o = hills->get(n);
      if (n != m.index && hides(o->alph, o->a_nick, o->dist, m.alph, m.nick, m.dist, h, window)) {
        found = n;
        break;
      }
    }
    if (found >= 0) {
      hidden[m.index] = found;
      continue;
    }

    auto witness_at = [&](int p) {
      const Point &n = points[p];
      return hides(n.alph, n.nick, n.dist, m.alph, m.nick, m.dist, h, window);
    };
    // m's own position would tie with its own query: it is left out of the ranges, which are
    // [lo, mid_hi) on the left (bearings up to m's) and [mid_lo, hi) on the right.
    const int own = m.position;
    const double key_left = m.nick + h * m.alph, key_right = m.nick - h * m.alph;
    // A generous bound on the rounding of the keys (magnitude up to |ε| + h·|α|) and of the
    // quotient the pairwise test compares.
    const double eps = 64.0 * DBL_EPSILON * (2.0 + fabs(m.nick) + h * (fabs(m.alph) + 2.0 * pi));

    int at;
    double best_left, best_right;
    if (own >= 0) {
      best_left = range_max(left, m.lo, own, key_left + eps, &at, true);
      if (at < 0)
        best_left =
            std::max(best_left, range_max(left, own + 1, m.mid_hi, key_left + eps, &at, false));
    } else {
      best_left = range_max(left, m.lo, m.mid_hi, key_left + eps, &at, true);
    }
    if (at >= 0 && witness_at(at)) {
      hidden[m.index] = hiders[at].index;
      continue;
    }
    if (own >= 0) {
      best_right = range_max(right, own + 1, m.hi, key_right + eps, &at, false);
      if (at < 0)
        best_right =
            std::max(best_right, range_max(right, m.mid_lo, own, key_right + eps, &at, true));
    } else {
      best_right = range_max(right, m.mid_lo, m.hi, key_right + eps, &at, false);
    }
    if (at >= 0 && witness_at(at))
      hidden[m.index] = hiders[at].index;
    else if (best_left - key_left > -eps || best_right - key_right > -eps)
      hidden[m.index] = hidden_pairwise(hills, hills->get(m.index), h, window); // within rounding
  }
  for (int i = 0; i < num; i++)
    if (hidden[i] >= 0)
      hills->get(i)->flags |= HILL_HIDDEN;
  if (witness)
    for (int i = 0; i < num; i++)
      if (!targets || targets[i])
        witness[i] = hidden[i];
}
