// Checks of synthesised summits shared by the terrain tests: offsets on the terrain's sphere
// and the test that a summit stands at its height above everything around it.

#ifndef VARDEL_SUMMIT_CHECK_H
#define VARDEL_SUMMIT_CHECK_H

#include "Angles.h"
#include "Hill.h"
#include "SynthTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace summit_check {

using angles::pi;
const double R = 6371000.0; ///< the terrain's sphere for horizontal distances, metres

/// The point `r` metres from (phi, lam) toward the direction `az` (radians, from north toward
/// east), on the terrain's sphere in the local plane.
inline void offset(double phi, double lam, double r, double az, double *p, double *l) {
  *p = phi + r * cos(az) / R;
  *l = lam + r * sin(az) / (R * cos(phi));
}

/// Horizontal distance, metres, between two hills on the terrain's sphere.
inline double apart(const Hill *a, const Hill *b) {
  double dy = (a->phi - b->phi) * R, dx = (a->lam - b->lam) * R * cos(a->phi);
  return std::hypot(dx, dy);
}

/// Checks that the summit of `m` lies at its height and that every point around it in 24
/// directions, at each radius of `radii` (metres), is lower. Returns 1 after reporting a
/// failure, else 0.
inline int check_summit(SynthTerrain &t, const Hill *m, const std::vector<double> &radii) {
  // Tolerance of the summit height: 1e-6 m; it is the cone's apex value itself, blended with
  // weight 1 (any other weight would be off by metres).
  const double height_tol = 1e-6;
  double h = t.height(m->phi, m->lam);
  if (fabs(h - m->height) > height_tol) {
    ADD_FAILURE() << m->name << ": summit " << h << " m, listed " << m->height << " m";
    return 1;
  }
  for (double r : radii)
    for (int k = 0; k < 24; k++) {
      double p, l;
      offset(m->phi, m->lam, r, k * pi / 12, &p, &l);
      double z = t.height(p, l);
      if (!(z < m->height)) {
        ADD_FAILURE() << m->name << ": " << z << " m at " << r << " m toward " << k * 15
                      << " deg, summit " << m->height << " m";
        return 1;
      }
    }
  return 0;
}

/// Checks every hill of `hills` on a terrain made from them: at its height and above
/// everything within min(80 m, a third of the distance to its nearest neighbour). Returns the
/// number of hills checked out to the full 80 m.
inline int check_all_summits(Hills &hills) {
  SynthTerrain t(&hills);
  int failures = 0, full = 0;
  for (int i = 0; i < hills.get_num() && failures < 10; i++) {
    const Hill *m = hills.get(i);
    double nearest = HUGE_VAL;
    for (int j = 0; j < hills.get_num(); j++)
      if (j != i)
        nearest = std::min(nearest, apart(m, hills.get(j)));
    double guard = std::min(80.0, nearest / 3.0);
    std::vector<double> radii;
    for (double r : {0.5, 2.0, 10.0, 40.0, 80.0})
      if (r <= guard)
        radii.push_back(r);
    if (radii.empty() || radii.back() < guard)
      radii.push_back(guard);
    failures += check_summit(t, m, radii);
    full += guard == 80.0;
  }
  return full;
}

} // namespace summit_check

#endif
