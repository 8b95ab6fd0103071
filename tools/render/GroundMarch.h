// GroundMarch: walks the ground along one bearing away from the viewpoint and reports where
// it rises above everything nearer, i.e. what the camera sees at growing elevation angles.

#ifndef VARDEL_RENDER_GROUNDMARCH_H
#define VARDEL_RENDER_GROUNDMARCH_H

#include "SightLines.h"
#include "Terrain.h"

#include <cstddef>
#include <vector>

/// One point of the ground on a sight line: the angle `theta` along its circle (SightLines;
/// radians, with its cosine and sine), latitude `phi`, longitude `lam` (radians), ground height `h`
/// (metres) and the elevation angle `e` under which the camera sees it (radians; -HUGE_VAL without
/// ground).
struct GroundSample {
  double theta, cos_t, sin_t;
  double phi, lam;
  double h, e;
};

/// Steps along the great circle of a bearing from `near` to `far` metres of arc (at the
/// viewpoint's earth radius), with steps of `step_min` metres growing to `growth` times the
/// distance, so the step is a fixed fraction of the distance far out. Between steps the ground
/// is taken as linear, except at each local maximum of the elevation angle that could reach
/// above everything nearer: there a golden-section search of 20 steps over the two
/// neighbouring intervals finds the crest, so ridges and summits are not cut down by the step
/// length.
class GroundMarch {
public:
  struct Options {
    double near = 50.0;    ///< first sample, metres from the viewpoint
    double far = 200000.0; ///< last sample, metres
    double step_min = 4.0; ///< shortest step, metres
    double growth = 0.01;  ///< step as a fraction of the distance, beyond step_min / growth
  };
  GroundMarch(const SightLines &sight_lines, Terrain *ground)
      : GroundMarch(sight_lines, ground, Options()) {}
  GroundMarch(const SightLines &sight_lines, Terrain *ground, const Options &opt);

  /// Angular distance of the first and of the last sample, radians.
  double theta_near() const { return theta.front(); }
  double theta_far() const { return theta.back(); }

  /// Marches along bearing `alph` over the angles θ [`from`, `to`] (clamped to the
  /// schedule). `e_run` is the elevation angle already covered (nothing below it is
  /// reported). Whenever the ground rises above the highest elevation angle seen so far, calls
  /// `rise(a, b)`: the ground between sample a (before) and sample b (the new highest) covers
  /// the elevation angles above the previous highest up to b.e; for a crest found by the
  /// search a and b are the same sample. Stops early once `e_run` reaches `e_stop` or no
  /// ground farther on can reach above it. Returns the highest elevation angle seen.
  template <class Rise>
  double run(double alph, double from, double to, double e_run, double e_stop, Rise &&rise);

  /// The sample at the angle θ = `th` along `ray`.
  GroundSample sample(const SightLines::Ray &ray, double th) const;

private:
  GroundSample scheduled(const SightLines::Ray &ray, size_t k) const;
  /// The highest sample of the ground between the angles lo and hi (golden-section
  /// search), or `best` when none is higher.
  GroundSample crest(const SightLines::Ray &ray, double lo, double hi,
                     const GroundSample &best) const;

  const SightLines &sight;
  Terrain *terrain;
  std::vector<double> theta, cos_t, sin_t; ///< the schedule
  std::vector<double> bound; ///< highest elevation angle any ground at or beyond sample k can have
  double slope_max;          ///< steepest ground assumed between samples
};

template <class Rise>
double GroundMarch::run(double alph, double from, double to, double e_run, double e_stop,
                        Rise &&rise) {
  SightLines::Ray ray = this->sight.ray(alph);
  from = from < theta.front() ? theta.front() : from;
  to = to > theta.back() ? theta.back() : to;
  if (!(from < to))
    return e_run;
  size_t k = 0;
  while (k < theta.size() && theta[k] <= from)
    k++;
  GroundSample prev2 = sample(ray, from), prev = prev2;
  bool have2 = false;
  if (prev.e > e_run) {
    rise(prev, prev);
    e_run = prev.e;
  }
  const double mpr = this->sight.metres_per_radian();
  for (;;) {
    if (e_run >= e_stop)
      break;
    // bound[k - 1] also covers a crest between the last sample and the next.
    if (k > 0 && k <= bound.size() && bound[k - 1] < e_run)
      break;
    bool last = k >= theta.size() || theta[k] >= to;
    GroundSample cur = last ? sample(ray, to) : scheduled(ray, k);
    if (have2 && prev.e >= prev2.e && prev.e > cur.e) {
      // prev is a local maximum; could the ground between its neighbours reach above e_run?
      double span = (cur.theta - prev2.theta) * mpr;
      double slack = slope_max * 0.5 * span / (prev.theta * mpr);
      if (prev.e + slack > e_run) {
        GroundSample top = crest(ray, prev2.theta, cur.theta, prev);
        if (top.e > e_run) {
          rise(top, top);
          e_run = top.e;
        }
      }
    }
    if (cur.e > e_run) {
      rise(prev, cur);
      e_run = cur.e;
    }
    prev2 = prev;
    prev = cur;
    have2 = true;
    if (last)
      break;
    k++;
  }
  return e_run;
}

#endif
