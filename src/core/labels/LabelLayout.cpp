// The label layout: a greedy placement in order of importance, each label at the first place
// of a fixed sequence where it keeps clear of everything placed before it.

#include "LabelLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const double pi = 3.14159265358979323846;
const double upward_angle = -pi / 2;
// The leader's largest lean from the vertical: tan 20°.
const double max_lean = 0.364;
// Hills labelled first, by isolation alone.
const size_t most_isolated = 10;

double isolation_km(const LabelCandidate &c) {
  if (std::isnan(c.isolation) || c.isolation < 0)
    return 0.0;
  return std::min(c.isolation / 1000.0, 20000.0);
}

// The sign of the turn a → b → c: > 0 counterclockwise in a y-up frame.
double cross(LabelPoint a, LabelPoint b, LabelPoint c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool on_segment(LabelPoint a, LabelPoint b, LabelPoint p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

struct Box {
  double x0, y0, x1, y1;
};

bool boxes_apart(const Box &a, const Box &b, double gap) {
  return a.x1 + gap <= b.x0 || b.x1 + gap <= a.x0 || a.y1 + gap <= b.y0 || b.y1 + gap <= a.y0;
}

// Whether the segment a–b meets the box (Liang–Barsky clipping).
bool segment_meets_box(LabelPoint a, LabelPoint b, const Box &box) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.x0, box.x1 - a.x, a.y - box.y0, box.y1 - a.y};
  for (int i = 0; i < 4; i++) {
    if (p[i] == 0) {
      if (q[i] < 0)
        return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1)
      return false;
  }
  return true;
}

struct Placed {
  Box box;
  LabelPoint from, to;
};

} // namespace

double label_importance(const LabelCandidate &c) {
  const double height = std::isfinite(c.height) ? c.height : 0.0;
  const double distance = std::isfinite(c.distance) && c.distance > 0 ? c.distance : 0.0;
  return std::log2(1.0 + isolation_km(c)) + height / 1000.0 -
         0.5 * std::log2(1.0 + distance / 10000.0);
}

bool label_segments_cross(LabelPoint a, LabelPoint b, LabelPoint c, LabelPoint d) {
  if (a.x == c.x && a.y == c.y) {
    // From one summit: they cross only when one runs along the other.
    return cross(a, b, d) == 0 && ((b.x - a.x) * (d.x - a.x) + (b.y - a.y) * (d.y - a.y)) > 0;
  }
  const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  return (d1 == 0 && on_segment(c, d, a)) || (d2 == 0 && on_segment(c, d, b)) ||
         (d3 == 0 && on_segment(a, b, c)) || (d4 == 0 && on_segment(a, b, d));
}

std::vector<PlacedLabel> layout_labels(const std::vector<LabelCandidate> &candidates,
                                       const LabelLayoutParams &params) {
  std::vector<PlacedLabel> out;
  const double W = params.width, H = params.height;
  const double zoom = params.zoom > 0 && std::isfinite(params.zoom) ? params.zoom : 1.0;
  if (!(W > 0) || !(H > 0))
    return out;
  const double pad = std::max(0.0, params.padding) / zoom, gap = std::max(0.0, params.gap) / zoom;

  // The order of placement.
  std::vector<int> visible, hidden;
  for (size_t i = 0; i < candidates.size(); i++) {
    const LabelCandidate &c = candidates[i];
    if (!(c.x >= 0 && c.x <= W && c.y >= 0 && c.y <= H) || !(c.text_width > 0) ||
        !(c.text_height > 0) || !std::isfinite(c.text_width) || !std::isfinite(c.text_height))
      continue;
    (c.hidden ? hidden : visible).push_back(static_cast<int>(i));
  }
  std::vector<double> importance(candidates.size());
  for (size_t i = 0; i < candidates.size(); i++)
    importance[i] = label_importance(candidates[i]);
  auto order = [&](std::vector<int> &list) {
    std::vector<int> by_iso = list;
    std::stable_sort(by_iso.begin(), by_iso.end(), [&](int a, int b) {
      return isolation_km(candidates[a]) > isolation_km(candidates[b]);
    });
    const size_t first = std::min(most_isolated, by_iso.size());
    std::vector<int> rest(by_iso.begin() + first, by_iso.end());
    std::sort(rest.begin(), rest.end()); // back to the order given, for a stable sort
    std::stable_sort(rest.begin(), rest.end(),
                     [&](int a, int b) { return importance[a] > importance[b]; });
    list.assign(by_iso.begin(), by_iso.begin() + first);
    list.insert(list.end(), rest.begin(), rest.end());
  };
  order(visible);
  order(hidden);
  std::vector<int> sequence = visible;
  sequence.insert(sequence.end(), hidden.begin(), hidden.end());

  // The orientation read first: upright when the scene has room for it.
  double upright_width = 0;
  for (int i : visible)
    upright_width += candidates[i].text_width / zoom + 2 * pad + gap;
  const bool upright_first = upright_width <= 0.5 * W;

  std::vector<Placed> placed;
  auto fits = [&](const Box &box, LabelPoint from, LabelPoint to) {
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > W || box.y1 > H)
      return false;
    for (const Placed &p : placed)
      if (!boxes_apart(box, p.box, gap))
        return false;
    for (const Placed &p : placed)
      if (segment_meets_box(p.from, p.to, box) || segment_meets_box(from, to, p.box) ||
          label_segments_cross(from, to, p.from, p.to))
        return false;
    return true;
  };

  for (int index : sequence) {
    const LabelCandidate &c = candidates[index];
    const double tw = c.text_width / zoom, th = c.text_height / zoom;
    const LabelPoint summit{c.x, c.y};
    const double step = th;
    const double longest = std::max(0.25 * H, 6 * th);
    bool done = false;
    // Below the summit only when no box fits above it in the picture at all.
    const double lowest_box = std::min(th, tw) + 2 * pad;
    const int side = c.y - 0.6 * th - lowest_box < 0 ? 1 : 0; // 0: above, 1: below
    {
      for (int turn = 0; turn < 2 && !done; turn++) { // the orientation read first, then other
        const bool upward = (turn == 0) != upright_first;
        const double bw = (upward ? th : tw) + 2 * pad, bh = (upward ? tw : th) + 2 * pad;
        for (double L = 0.6 * th; L <= longest && !done; L += step) {
          const double lean = max_lean * L;
          const double shift = std::max(step, lean / 3);
          for (int k = 0; k < 7 && !done; k++) {
            // 0, +1, −1, +2, −2, +3, −3 shifts, each brought inside the picture.
            const int n = (k + 1) / 2;
            const double dx = (k % 2 == 1 ? 1 : -1) * n * shift;
            double cx = c.x + dx;
            cx = std::min(std::max(cx, bw / 2), W - bw / 2);
            if (std::fabs(cx - c.x) > lean + 1e-9)
              continue;
            Box box;
            box.x0 = cx - bw / 2;
            box.x1 = cx + bw / 2;
            LabelPoint to;
            if (side == 0) {
              box.y1 = c.y - L;
              box.y0 = box.y1 - bh;
              to = {cx, box.y1};
            } else {
              box.y0 = c.y + L;
              box.y1 = box.y0 + bh;
              to = {cx, box.y0};
            }
            if (!fits(box, summit, to))
              continue;
            PlacedLabel p;
            p.index = index;
            p.angle = upward ? upward_angle : 0.0;
            p.leader_from = summit;
            p.leader_to = to;
            p.min_x = box.x0;
            p.min_y = box.y0;
            p.max_x = box.x1;
            p.max_y = box.y1;
            if (upward) {
              // u goes up, v goes right: the text's top left corner at the box's bottom left.
              p.origin = {box.x0 + pad, box.y1 - pad};
              p.corners = {
                  {{box.x1, box.y1}, {box.x1, box.y0}, {box.x0, box.y0}, {box.x0, box.y1}}};
            } else {
              p.origin = {box.x0 + pad, box.y0 + pad};
              p.corners = {
                  {{box.x0, box.y1}, {box.x1, box.y1}, {box.x1, box.y0}, {box.x0, box.y0}}};
            }
            placed.push_back({box, summit, to});
            out.push_back(p);
            done = true;
          }
        }
      }
    }
  }
  return out;
}
