// The terrain in a panorama's picture: the viewpoint on the ground, the skyline and the nearer
// ridges of the viewpoint's horizon (LineOfSight) projected with the panorama's view. Picture
// positions are pixels from the centre, x right, y down; bearings radians from north toward
// growing longitude, elevations radians above the horizontal plane, up positive.

#include "TerrainView.h"

#include "Angles.h"
#include "Horizon.h"
#include "LineOfSight.h"
#include "Panorama.h"

#include <algorithm>
#include <cmath>

bool stand_on_terrain(Panorama *pan) {
  const double phi = angles::deg2rad(pan->get_view_lat()),
               lam = angles::deg2rad(pan->get_view_long());
  const double ground = ground_eye_height(pan->get_line_of_sight().terrain(), phi, lam);
  const double h = pan->get_view_height();
  if (std::isnan(ground) || h >= ground)
    return false;
  pan->set_view_height(ground);
  return true;
}

std::vector<double> terrain_skyline(Panorama *pan, std::vector<double> *dist) {
  std::vector<double> xy;
  if (dist)
    dist->clear();
  const Horizon &hz = pan->get_line_of_sight().horizon();
  const double w = hz.silhouette_step();
  if (hz.empty() || !(w > 0))
    return xy;
  // The silhouette's samples in order of bearing from the left edge of the view to its right
  // edge: half a turn either side of the direction covers every view angle.
  const double direction = pan->parms.a_direction; // radians
  const long first = static_cast<long>(std::ceil((direction - angles::pi) / w));
  const long last = static_cast<long>(std::floor((direction + angles::pi) / w));
  bool in_run = false;
  for (long j = first; j <= last; j++) {
    const double a = j * w;
    const double a_wrapped = a - angles::two_pi * std::floor(a / angles::two_pi);
    const double e = hz.silhouette(a_wrapped);
    double x, y;
    if (e > -HUGE_VAL && pan->get_coordinates(a_wrapped, e, &x, &y) == 0 && std::isfinite(x) &&
        std::isfinite(y)) {
      xy.push_back(x);
      xy.push_back(y);
      if (dist)
        dist->push_back(hz.silhouette_distance(a_wrapped));
      in_run = true;
    } else if (in_run) {
      xy.push_back(NAN);
      xy.push_back(NAN);
      if (dist)
        dist->push_back(NAN);
      in_run = false;
    }
  }
  return xy;
}

std::vector<double> terrain_ridges(Panorama *pan) {
  std::vector<double> xy;
  const Horizon &hz = pan->get_line_of_sight().horizon();
  const std::vector<Horizon::Ridge> &r = hz.ridges();
  if (hz.empty() || r.empty())
    return xy;
  const int nb = hz.bins();
  const double w = hz.bin_width();
  // Where each bin's crests start in r.
  std::vector<size_t> start(static_cast<size_t>(nb) + 1, r.size());
  for (size_t i = r.size(); i-- > 0;)
    start[r[i].bin] = i;
  for (int b = nb - 1; b >= 0; b--)
    start[b] = std::min(start[b], start[b + 1]);
  // A crest joins the crest of the next bin nearest to it in distance, within 10 % of it (and
  // 300 m) and at most three bin widths higher or lower: one ridge seen in both.
  for (int b = 0; b < nb; b++) {
    const int next = b + 1 == nb ? 0 : b + 1;
    for (size_t i = start[b]; i < start[b + 1]; i++) {
      const Horizon::Ridge &p = r[i];
      const Horizon::Ridge *best = nullptr;
      for (size_t j = start[next]; j < start[next + 1]; j++)
        if (std::fabs(r[j].dist - p.dist) <= std::max(300.0, 0.1 * p.dist) &&
            std::fabs(r[j].eps - p.eps) <= 3 * w &&
            (!best || std::fabs(r[j].dist - p.dist) < std::fabs(best->dist - p.dist)))
          best = &r[j];
      if (!best)
        continue;
      double x0, y0, x1, y1;
      const double a0 = (b + 0.5) * w, a1 = (next + 0.5) * w;
      if (pan->get_coordinates(a0, p.eps, &x0, &y0) != 0 ||
          pan->get_coordinates(a1, best->eps, &x1, &y1) != 0 || !std::isfinite(x0) ||
          !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        continue;
      xy.insert(xy.end(), {x0, y0, x1, y1, NAN, NAN});
    }
  }
  return xy;
}
