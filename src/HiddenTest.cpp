// The hidden test: the pairwise definition and a sweep that gives the same flags in O(n log n).
//
// Notation: a hill has bearing α (alph), elevation ε (a_nick) and angular distance d (dist),
// all radians; h is the threshold hide_value > 0 (a slope in the picture).
//
// For a hider n and a hill m with Δ = α_m − α_n, |Δ| ≤ π/2, d_n ≤ d_m and ε_n ≥ ε_m, m is hidden
// when (ε_n − ε_m) / |Δ| > h, or Δ = 0 and ε_n > ε_m. Over the reals that says m lies below the
// tent T_n(α) = ε_n − h·|α − α_n|, and
//   for α_n ≤ α_m:  ε_n − ε_m > h·(α_m − α_n)  ⇔  (ε_n + h·α_n) > (ε_m + h·α_m)
//   for α_n ≥ α_m:  ε_n − ε_m > h·(α_n − α_m)  ⇔  (ε_n − h·α_n) > (ε_m − h·α_m)
// So a sweep in order of distance inserts the hiders into two range-maximum trees over their
// bearings (keys ε + h·α and ε − h·α), and each hill asks for the maxima over the bearings
// [α_m − π/2, α_m] and [α_m, α_m + π/2] among the hiders not farther than itself.
//
// Exactness: the program decides with the slope as a floating-point quotient, which can differ
// from the key comparison by rounding. A maximum clearly above the hill's own key (by more than
// a bound on those rounding errors, eps) names a hider, which is then checked with the pairwise
// expression itself; a maximum clearly below means no hider passes; anything in between, and the
// rare hill or hider with a bearing or elevation that is no finite number, is decided by the
// pairwise expression over the whole list. The result is the pairwise test's, flag for flag.

#include "HiddenTest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace {

const int relevant_flags = HILL_DUPLICATE | HILL_TRACK_POINT;

// Whether n hides m, for n other than m and n neither duplicate nor track point: the pairwise
// definition, expression for expression.
inline bool hides(const Hill *n, const Hill *m, double hide_value, double window) {
  double delta = m->alph - n->alph;
  if (fabs(delta) > window)
    return false;
  if (n->dist > m->dist || m->a_nick > n->a_nick)
    return false;
  double s = (n->a_nick - m->a_nick) / fabs(delta);
  return std::isinf(s) || s > hide_value;
}

// Whether any hill of the list hides m (m not a duplicate).
bool hidden_pairwise(const Hills *hills, const Hill *m, double hide_value, double window) {
  for (int j = 0; j < hills->get_num(); j++) {
    const Hill *n = hills->get(j);
    if ((n->flags & relevant_flags) || n == m)
      continue;
    if (hides(n, m, hide_value, window))
      return true;
  }
  return false;
}

// Maximum over index ranges with the index of the maximum, and point updates.
class MaxTree {
public:
  explicit MaxTree(int n) : size_(1) {
    while (size_ < n)
      size_ *= 2;
    node_.assign(2 * size_, {-HUGE_VAL, -1});
  }
  // Sets position i to v. Values are only ever raised (from the initial -inf), so the walk up
  // stops at the first ancestor whose maximum does not change.
  void set(int i, double v) {
    int k = i + size_;
    node_[k] = {v, i};
    for (k /= 2; k >= 1; k /= 2) {
      std::pair<double, int> b = better(node_[2 * k], node_[2 * k + 1]);
      if (b == node_[k])
        break;
      node_[k] = b;
    }
  }
  // Maximum over [lo, hi); {-inf, -1} for an empty range.
  std::pair<double, int> max(int lo, int hi) const {
    std::pair<double, int> best{-HUGE_VAL, -1};
    for (lo += size_, hi += size_; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1)
        best = better(best, node_[lo++]);
      if (hi & 1)
        best = better(best, node_[--hi]);
    }
    return best;
  }

private:
  static std::pair<double, int> better(const std::pair<double, int> &a,
                                       const std::pair<double, int> &b) {
    return b.first > a.first ? b : a;
  }
  int size_;
  std::vector<std::pair<double, int>> node_;
};

} // namespace

void HiddenTest::mark(Hills *hills, double hide_value, double pi) {
  // For a few dozen hills the pairwise test is as fast and needs no trees.
  if (hide_value > 0 && hills->get_num() >= 64)
    mark_sweep(hills, hide_value, pi);
  else
    mark_pairwise(hills, hide_value, pi);
}

void HiddenTest::mark_pairwise(Hills *hills, double hide_value, double pi) {
  const double window = pi / 2.0;
  for (int i = 0; i < hills->get_num(); i++) {
    Hill *m = hills->get(i);
    m->flags &= ~HILL_HIDDEN;
    if (m->flags & HILL_DUPLICATE)
      continue;
    if (hidden_pairwise(hills, m, hide_value, window))
      m->flags |= HILL_HIDDEN;
  }
}

void HiddenTest::mark_sweep(Hills *hills, double hide_value, double pi) {
  // The keys need a finite positive threshold (an infinite one leaves only the infinite slopes,
  // which the pairwise test handles).
  if (!(hide_value > 0) || !std::isfinite(hide_value)) {
    mark_pairwise(hills, hide_value, pi);
    return;
  }
  const double h = hide_value, window = pi / 2.0;
  // Bearing margin of the range queries: a plain difference within π/2 after rounding may lie a
  // few units in the last place outside [α_m − π/2, α_m + π/2]; wider ranges only add candidates.
  const double margin = 1e-9;
  const int num = hills->get_num();

  // Hiders with finite bearing and elevation go into the trees, sorted by bearing; others, if any,
  // are checked pairwise against every hill.
  std::vector<Hill *> hiders, odd_hiders;
  for (int i = 0; i < num; i++) {
    Hill *n = hills->get(i);
    n->flags &= ~HILL_HIDDEN;
    if (n->flags & relevant_flags)
      continue;
    if (std::isfinite(n->alph) && std::isfinite(n->a_nick))
      hiders.push_back(n);
    else
      odd_hiders.push_back(n);
  }
  std::sort(hiders.begin(), hiders.end(),
            [](const Hill *a, const Hill *b) { return a->alph < b->alph; });
  const int k = static_cast<int>(hiders.size());
  std::vector<double> bearing(k);
  for (int i = 0; i < k; i++)
    bearing[i] = hiders[i]->alph;

  // Insertion order: by distance, a NaN distance first (no comparison with it makes the hider
  // farther). Query order: by distance, a NaN distance last (no hider is farther than it).
  std::vector<int> by_distance(k);
  for (int i = 0; i < k; i++)
    by_distance[i] = i;
  std::sort(by_distance.begin(), by_distance.end(), [&](int a, int b) {
    double da = hiders[a]->dist, db = hiders[b]->dist;
    if (std::isnan(da) || std::isnan(db))
      return std::isnan(da) && !std::isnan(db);
    return da < db;
  });
  std::vector<Hill *> queries;
  for (int i = 0; i < num; i++)
    if (!(hills->get(i)->flags & HILL_DUPLICATE))
      queries.push_back(hills->get(i));
  std::sort(queries.begin(), queries.end(), [](const Hill *a, const Hill *b) {
    if (std::isnan(a->dist) || std::isnan(b->dist))
      return !std::isnan(a->dist) && std::isnan(b->dist);
    return a->dist < b->dist;
  });
  MaxTree left(k), right(k); // keys ε + h·α and ε − h·α, by position in `hiders`
  int inserted = 0;
  auto insert = [&](int i) {
    left.set(i, hiders[i]->a_nick + h * hiders[i]->alph);
    right.set(i, hiders[i]->a_nick - h * hiders[i]->alph);
  };

  for (Hill *m : queries) {
    // Hiders not farther than m: n.dist > m.dist is false for them.
    while (inserted < k && !(hiders[by_distance[inserted]]->dist > m->dist))
      insert(by_distance[inserted++]);

    if (!std::isfinite(m->alph) || !std::isfinite(m->a_nick)) {
      if (hidden_pairwise(hills, m, h, window))
        m->flags |= HILL_HIDDEN;
      continue;
    }
    bool hidden = false;
    for (const Hill *n : odd_hiders)
      if (n != m && hides(n, m, h, window)) {
        hidden = true;
        break;
      }
    if (hidden) {
      m->flags |= HILL_HIDDEN;
      continue;
    }

    // m's own keys would tie with its own query: its tree position is left out of the ranges.
    int own = -1;
    if (!(m->flags & relevant_flags)) {
      auto it = std::lower_bound(bearing.begin(), bearing.end(), m->alph);
      for (int i = static_cast<int>(it - bearing.begin()); i < k && bearing[i] == m->alph; i++)
        if (hiders[i] == m)
          own = i;
    }
    const int lo = static_cast<int>(
        std::lower_bound(bearing.begin(), bearing.end(), m->alph - window - margin) -
        bearing.begin());
    const int mid_hi = static_cast<int>(
        std::upper_bound(bearing.begin(), bearing.end(), m->alph + margin) - bearing.begin());
    const int mid_lo = static_cast<int>(
        std::lower_bound(bearing.begin(), bearing.end(), m->alph - margin) - bearing.begin());
    const int hi = static_cast<int>(
        std::upper_bound(bearing.begin(), bearing.end(), m->alph + window + margin) -
        bearing.begin());
    auto range_max = [own](const MaxTree &t, int a, int b) {
      if (own < a || own >= b)
        return t.max(a, b);
      std::pair<double, int> l = t.max(a, own), r = t.max(own + 1, b);
      return r.first > l.first ? r : l;
    };
    std::pair<double, int> best_left = range_max(left, lo, mid_hi);
    std::pair<double, int> best_right = range_max(right, mid_lo, hi);
    const double diff_left = best_left.first - (m->a_nick + h * m->alph);
    const double diff_right = best_right.first - (m->a_nick - h * m->alph);
    // A generous bound on the rounding of the keys (magnitude up to |ε| + h·|α|) and of the
    // quotient the pairwise test compares.
    const double eps =
        64.0 * DBL_EPSILON * (2.0 + fabs(m->a_nick) + h * (fabs(m->alph) + 2.0 * pi));

    if (diff_left > eps && hides(hiders[best_left.second], m, h, window))
      hidden = true;
    else if (diff_right > eps && hides(hiders[best_right.second], m, h, window))
      hidden = true;
    else if (diff_left > -eps || diff_right > -eps)
      hidden = hidden_pairwise(hills, m, h, window); // within rounding of the threshold
    if (hidden)
      m->flags |= HILL_HIDDEN;
  }
}
