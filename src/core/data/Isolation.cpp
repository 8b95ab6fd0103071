// Isolation by a k-d tree over the hills' directions on the unit sphere (u = p / |p|): every
// node keeps the bounding box of its hills' directions and their highest height, so the search
// for the nearest strictly higher hill skips every node that holds none higher, or whose box
// lies farther than the nearest one found so far. Distances are straight-line (chord) ones
// between unit vectors; a chord c is the great-circle distance 2 R asin(c / 2).

#include "Isolation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

const double earth_radius = 6371008.8; // metres, the mean radius
const int leaf_size = 8;

struct Node {
  uint32_t lo, hi;     // the hills order[lo, hi)
  int32_t left, right; // children, −1 for a leaf
  double min[3], max[3];
  double top; // the highest height below this node
};

class Tree {
public:
  Tree(const std::vector<IsolationPoint> &points, std::vector<uint32_t> order,
       const std::vector<double> &unit)
      : points_(points), unit_(unit), order_(std::move(order)) {
    if (!order_.empty())
      build(0, static_cast<uint32_t>(order_.size()));
  }

  // The smallest squared chord from `u` to a hill higher than `h`; infinity without one.
  double nearest_higher(const double *u, double h) const {
    double best = std::numeric_limits<double>::infinity();
    if (!nodes_.empty())
      search(0, u, h, &best);
    return best;
  }

private:
  int32_t build(uint32_t lo, uint32_t hi) {
    const int32_t id = static_cast<int32_t>(nodes_.size());
    nodes_.push_back({lo,
                      hi,
                      -1,
                      -1,
                      {HUGE_VAL, HUGE_VAL, HUGE_VAL},
                      {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL},
                      -HUGE_VAL});
    Node n = nodes_[id];
    for (uint32_t k = lo; k < hi; k++) {
      const uint32_t i = order_[k];
      for (int a = 0; a < 3; a++) {
        n.min[a] = std::min(n.min[a], unit_[3 * i + a]);
        n.max[a] = std::max(n.max[a], unit_[3 * i + a]);
      }
      n.top = std::max(n.top, points_[i].height);
    }
    if (hi - lo > leaf_size) {
      int axis = 0;
      for (int a = 1; a < 3; a++)
        if (n.max[a] - n.min[a] > n.max[axis] - n.min[axis])
          axis = a;
      const uint32_t mid = lo + (hi - lo) / 2;
      // Ties broken by the index, so the tree is the same whatever the library's selection.
      std::nth_element(order_.begin() + lo, order_.begin() + mid, order_.begin() + hi,
                       [&](uint32_t a, uint32_t b) {
                         const double ua = unit_[3 * a + axis], ub = unit_[3 * b + axis];
                         return ua < ub || (ua == ub && a < b);
                       });
      n.left = build(lo, mid);
      n.right = build(mid, hi);
    }
    nodes_[id] = n;
    return id;
  }

  static double box_distance2(const Node &n, const double *u) {
    double d = 0;
    for (int a = 0; a < 3; a++) {
      const double e = u[a] < n.min[a] ? n.min[a] - u[a] : (u[a] > n.max[a] ? u[a] - n.max[a] : 0);
      d += e * e;
    }
    return d;
  }

  void search(int32_t id, const double *u, double h, double *best) const {
    const Node &n = nodes_[id];
    if (!(n.top > h) || box_distance2(n, u) >= *best)
      return;
    if (n.left < 0) {
      for (uint32_t k = n.lo; k < n.hi; k++) {
        const uint32_t i = order_[k];
        if (!(points_[i].height > h))
          continue;
        double d = 0;
        for (int a = 0; a < 3; a++) {
          const double e = u[a] - unit_[3 * i + a];
          d += e * e;
        }
        *best = std::min(*best, d);
      }
      return;
    }
    const double dl = box_distance2(nodes_[n.left], u), dr = box_distance2(nodes_[n.right], u);
    if (dl <= dr) {
      search(n.left, u, h, best);
      search(n.right, u, h, best);
    } else {
      search(n.right, u, h, best);
      search(n.left, u, h, best);
    }
  }

  const std::vector<IsolationPoint> &points_;
  const std::vector<double> &unit_;
  std::vector<uint32_t> order_;
  std::vector<Node> nodes_;
};

} // namespace

std::vector<float> hill_isolation(const std::vector<IsolationPoint> &points) {
  const size_t n = points.size();
  std::vector<float> out(n, 0.0f);
  std::vector<double> unit(3 * n, 0.0);
  std::vector<uint32_t> used;
  for (size_t i = 0; i < n; i++) {
    const IsolationPoint &p = points[i];
    const double len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (!p.use || !std::isfinite(len) || !(len > 0) || !std::isfinite(p.height))
      continue;
    unit[3 * i] = p.x / len;
    unit[3 * i + 1] = p.y / len;
    unit[3 * i + 2] = p.z / len;
    used.push_back(static_cast<uint32_t>(i));
  }
  const Tree tree(points, used, unit);
  for (uint32_t i : used) {
    const double best = tree.nearest_higher(&unit[3 * i], points[i].height);
    out[i] = std::isinf(best) ? std::numeric_limits<float>::infinity()
                              : static_cast<float>(2.0 * earth_radius *
                                                   std::asin(std::min(1.0, std::sqrt(best) / 2.0)));
  }
  return out;
}
