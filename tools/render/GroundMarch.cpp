// The march along a sight line.
//
// Notation: s metres of arc along the sight line's circle of radius R (SightLines, the
// Gaussian radius at the viewpoint); its angle is θ = s / R. Schedule: s_0 = near, s_{k+1} = s_k +
// max(step_min, growth · s_k), up to far. bound[k] = max over j ≥ k of the elevation angle of the
// highest ground (Terrain::max_height) at θ_j, plus the most that ground with slope slope_max can
// rise between two samples, so a march can stop once its highest angle exceeds bound[k].

#include "GroundMarch.h"

#include <algorithm>
#include <cmath>

GroundMarch::GroundMarch(const SightLines &s, Terrain *t, const Options &opt)
    : sight(s), terrain(t), slope_max(1.5) {
  const double mpr = sight.metres_per_radian();
  for (double d = opt.near;; d += std::max(opt.step_min, opt.growth * d)) {
    if (d > opt.far)
      d = opt.far;
    theta.push_back(d / mpr);
    cos_t.push_back(cos(d / mpr));
    sin_t.push_back(sin(d / mpr));
    if (d >= opt.far)
      break;
  }
  size_t n = theta.size();
  bound.resize(n);
  double hmax = terrain->max_height();
  double run = -HUGE_VAL;
  for (size_t k = n; k-- > 0;) {
    double next = k + 1 < n ? theta[k + 1] : theta[k];
    double prev = k > 0 ? theta[k - 1] : theta[k];
    double step = std::max(next - theta[k], theta[k] - prev) * mpr;
    double e =
        sight.elevation_bound(cos_t[k], sin_t[k], hmax) + slope_max * step / (theta[k] * mpr);
    run = std::max(run, e);
    bound[k] = run;
  }
}

GroundSample GroundMarch::sample(const SightLines::Ray &ray, double th) const {
  GroundSample g;
  g.theta = th;
  g.cos_t = cos(th);
  g.sin_t = sin(th);
  sight.point(ray, g.cos_t, g.sin_t, &g.phi, &g.lam);
  g.h = terrain->height(g.phi, g.lam);
  g.e = std::isfinite(g.h) ? sight.elevation(g.phi, g.lam, g.h) : -HUGE_VAL;
  return g;
}

GroundSample GroundMarch::scheduled(const SightLines::Ray &ray, size_t k) const {
  GroundSample g;
  g.theta = theta[k];
  g.cos_t = cos_t[k];
  g.sin_t = sin_t[k];
  sight.point(ray, g.cos_t, g.sin_t, &g.phi, &g.lam);
  g.h = terrain->height(g.phi, g.lam);
  g.e = std::isfinite(g.h) ? sight.elevation(g.phi, g.lam, g.h) : -HUGE_VAL;
  return g;
}

GroundSample GroundMarch::crest(const SightLines::Ray &ray, double lo, double hi,
                                const GroundSample &best) const {
  const double g = 0.6180339887498949; // (√5 − 1) / 2
  double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
  GroundSample sc = sample(ray, c), sd = sample(ray, d);
  for (int i = 0; i < 20; i++) {
    if (sc.e > sd.e) {
      hi = d;
      d = c;
      sd = sc;
      c = hi - g * (hi - lo);
      sc = sample(ray, c);
    } else {
      lo = c;
      c = d;
      sc = sd;
      d = lo + g * (hi - lo);
      sd = sample(ray, d);
    }
  }
  const GroundSample &top = sc.e > sd.e ? sc : sd;
  return top.e > best.e ? top : best;
}
