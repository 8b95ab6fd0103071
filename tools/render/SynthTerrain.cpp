// Synthesised terrain: cones at the peaks, a valley floor, fractal detail, sampled lazily.
//
// Notation: φ latitude, λ longitude (radians); horizontal offsets from a peak are dx = (λ − λ_i)
// · R cos φ_i east and dy = (φ − φ_i) · R north, metres, with R = 6371000 m; r = √(dx² + dy²),
// θ the direction of (dx, dy) from east counterclockwise. The fine grid has nodes at
// φ0 + iy·Δφ, λ0 + ix·Δλ; tile (tx, ty) holds nodes 64·tx − 1 … 64·tx + 65 and likewise in
// y: its 64 × 64 cells and one node more on every side for the central differences of the
// slope (the outer rows and columns repeat the neighbours' nodes). Constants: the radii of the
// summit zones below (r_in = 80 m exact, r_c = 160 m blended, L = 600 m for the detail to grow,
// where detail / L = 1/3 stays below the gentlest flank, tan 34° · 0.94 · 0.75 = 0.48) and the
// floor's σ = 5 km are choices of this renderer, not measured values.

#include "SynthTerrain.h"

#include "Angles.h"

#include "Hill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using angles::deg2rad;
using angles::pi;

const double R = 6371000.0;
const int TS = 64;                 // cells per tile side
const double r_in = 80.0;          // exact field alone within this distance of a summit, m
const double r_c = 160.0;          // exact field blended in up to here, m
const double detail_ramp = 600.0;  // the detail grows from 0 to full over this distance, m
const double margin = 15000.0;     // terrain grid beyond the outermost peaks, m
const double reach_max = 12000.0;  // no cone reaches farther, m (less than the margin)
const double floor_step = 2000.0;  // coarse floor grid spacing, m
const double floor_sigma = 5000.0; // Gaussian weight of peak heights in the floor, m
const double floor_below = 150.0;  // the floor stays this far below each peak within 4 km, m
const double w2 = 0.06;            // asymmetry of the flanks
const double w_ridge = 0.25;       // how much gentler a ridge falls than a face

// A hash of a position and the seed, in [0, 1): the source of each mountain's shape.
double unit_hash(double phi, double lam, uint32_t seed, uint32_t salt) {
  uint64_t a, b;
  memcpy(&a, &phi, sizeof a);
  memcpy(&b, &lam, sizeof b);
  uint64_t h = a * 0x9e3779b97f4a7c15ULL ^ (b + 0xbf58476d1ce4e5b9ULL) ^
               (static_cast<uint64_t>(seed) << 32 | salt);
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return (h >> 11) * (1.0 / 9007199254740992.0);
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

} // namespace

SynthTerrain::SynthTerrain(const Hills *peaks, const SynthOptions &o)
    : noise(o.seed), opt(o), max_h(o.floor_plain + o.detail) {
  for (int i = 0; peaks && i < peaks->get_num(); i++) {
    const Hill *m = peaks->get(i);
    if (!std::isfinite(m->phi) || !std::isfinite(m->lam) || !std::isfinite(m->height))
      continue;
    Cone k;
    k.phi = m->phi;
    k.lam = m->lam;
    k.h = m->height;
    k.m_east = R * cos(m->phi);
    double u = unit_hash(k.phi, k.lam, o.seed, 1);
    k.s = tan(deg2rad(o.slope_min_deg + (o.slope_max_deg - o.slope_min_deg) * u));
    double a2 = 2 * pi * unit_hash(k.phi, k.lam, o.seed, 2);
    k.w2c = w2 * cos(a2);
    k.w2s = w2 * sin(a2);
    k.ridges = 3 + static_cast<int>(3.0 * unit_hash(k.phi, k.lam, o.seed, 3));
    double ar = 2 * pi * unit_hash(k.phi, k.lam, o.seed, 4);
    k.rc = cos(ar);
    k.rs = sin(ar);
    k.gentle = k.s * (1.0 - w2) * (1.0 - w_ridge);
    k.reach2 = 0;
    cones.push_back(k);
    max_h = std::max(max_h, k.h + o.detail);
  }
  // The same peaks in any order give the same terrain: the lobes below depend on the order
  // in which the cones are visited.
  std::sort(cones.begin(), cones.end(), [](const Cone &a, const Cone &b) {
    if (a.phi != b.phi)
      return a.phi < b.phi;
    if (a.lam != b.lam)
      return a.lam < b.lam;
    return a.h < b.h;
  });
  char buf[128];
  snprintf(buf, sizeof buf, "synthesised from %d peaks (seed %u)", static_cast<int>(cones.size()),
           o.seed);
  description = buf;
  if (cones.empty())
    return;

  double phi_lo = HUGE_VAL, phi_hi = -HUGE_VAL, lam_lo = HUGE_VAL, lam_hi = -HUGE_VAL;
  for (const Cone &k : cones) {
    phi_lo = std::min(phi_lo, k.phi);
    phi_hi = std::max(phi_hi, k.phi);
    lam_lo = std::min(lam_lo, k.lam);
    lam_hi = std::max(lam_hi, k.lam);
  }
  double cos_mid = cos(0.5 * (phi_lo + phi_hi));
  // Longitude spacing at the poleward edge would be longer than the latitude spacing; the
  // middle latitude keeps cells close to square over the extent of a data file.
  x_scale = R * cos_mid;
  double mphi = margin / R, mlam = margin / (R * std::max(cos_mid, 0.05));

  // Coarse floor grid, one node beyond the fine grid on every side.
  f_dphi = floor_step / R;
  f_dlam = floor_step / (R * std::max(cos_mid, 0.05));
  f_phi0 = phi_lo - mphi - f_dphi;
  f_lam0 = lam_lo - mlam - f_dlam;
  f_ny = static_cast<int>(std::ceil((phi_hi - phi_lo + 2 * mphi) / f_dphi)) + 3;
  f_nx = static_cast<int>(std::ceil((lam_hi - lam_lo + 2 * mlam) / f_dlam)) + 3;
  // Peaks bucketed by coarse cell.
  std::vector<std::vector<int>> bucket(static_cast<size_t>(f_nx) * f_ny);
  for (size_t i = 0; i < cones.size(); i++) {
    int bx = static_cast<int>((cones[i].lam - f_lam0) / f_dlam);
    int by = static_cast<int>((cones[i].phi - f_phi0) / f_dphi);
    bucket[static_cast<size_t>(by) * f_nx + bx].push_back(static_cast<int>(i));
  }
  auto near_cones = [&](double phi, double lam, double radius, auto &&visit) {
    int bx = static_cast<int>(std::floor((lam - f_lam0) / f_dlam));
    int by = static_cast<int>(std::floor((phi - f_phi0) / f_dphi));
    int n = static_cast<int>(std::ceil(radius / floor_step)) + 1;
    for (int y = std::max(0, by - n); y <= std::min(f_ny - 1, by + n); y++)
      for (int x = std::max(0, bx - n); x <= std::min(f_nx - 1, bx + n); x++)
        for (int i : bucket[static_cast<size_t>(y) * f_nx + x])
          visit(i);
  };
  auto offset = [&](const Cone &k, double phi, double lam, double *dx, double *dy) {
    *dx = (lam - k.lam) * k.m_east;
    *dy = (phi - k.phi) * R;
  };

  f_node.assign(static_cast<size_t>(f_nx) * f_ny, o.floor_plain);
  for (int y = 0; y < f_ny; y++)
    for (int x = 0; x < f_nx; x++) {
      double phi = f_phi0 + y * f_dphi, lam = f_lam0 + x * f_dlam;
      double wsum = 0.0, hsum = 0.0, cap = HUGE_VAL;
      near_cones(phi, lam, 3 * floor_sigma, [&](int i) {
        double dx, dy;
        offset(cones[i], phi, lam, &dx, &dy);
        double r2 = dx * dx + dy * dy;
        double w = exp(-r2 / (2 * floor_sigma * floor_sigma));
        wsum += w;
        hsum += w * cones[i].h;
        if (r2 < 4000.0 * 4000.0)
          cap = std::min(cap, cones[i].h - floor_below);
      });
      double f = o.floor_plain;
      if (wsum > 0.0) {
        double b = wsum / (wsum + 0.5);
        f += b * (o.floor_fraction * hsum / wsum - o.floor_plain);
      }
      f += 120.0 * noise.fbm(lam * x_scale / 12000.0, phi * R / 12000.0, 2, 0.5);
      f_node[static_cast<size_t>(y) * f_nx + x] = std::min(f, cap);
    }

  // Reach of each cone: where even its gentlest flank is below the floor, found along 16
  // directions in steps of 200 m, plus 300 m for the floor between them; at least as far as
  // the summit zones and the detail ramp around the apex.
  for (Cone &k : cones) {
    double reach = 0.0;
    for (int d = 0; d < 16; d++) {
      double ce = cos(d * pi / 8), cn = sin(d * pi / 8);
      double r = 0.0;
      while (r < reach_max) {
        double phi = k.phi + cn * r / R, lam = k.lam + ce * r / k.m_east;
        if (k.h - k.gentle * r < floor_height(phi, lam))
          break;
        r += 200.0;
      }
      reach = std::max(reach, r);
    }
    reach = std::max(reach + 300.0, r_c + detail_ramp + 100.0);
    reach = std::min(reach, reach_max);
    k.reach2 = reach * reach;
  }

  // Lobes: where a neighbour's flank would reach up to a peak's own flank within
  // r_guard = min(r_in, a third of their distance) of the peak, the neighbour's flank is
  // steepened in a lobe toward that point until it stays summit_clear below the peak's flank
  // there. Lobes only lower cones, so a later lobe never undoes an earlier one.
  for (size_t kk = 0; kk < cones.size(); kk++) {
    const Cone &k = cones[kk];
    near_cones(k.phi, k.lam, reach_max + r_in, [&](int j) {
      if (static_cast<size_t>(j) == kk)
        return;
      Cone &c = cones[j];
      double dx, dy;
      offset(c, k.phi, k.lam, &dx, &dy);
      double d = sqrt(dx * dx + dy * dy);
      if (d < 1.0 || d * d >= c.reach2)
        return;
      double guard = std::min(r_in, d / 3.0);
      // q: guard metres from the peak toward the neighbour.
      double q_phi = k.phi - dy / d * guard / R, q_lam = k.lam - dx / d * guard / k.m_east;
      double r2;
      double target = cone_height(k, q_phi, q_lam, &r2) - o.summit_clear;
      double v = cone_height(c, q_phi, q_lam, &r2);
      if (v <= target)
        return;
      double qx, qy;
      offset(c, q_phi, q_lam, &qx, &qy);
      double rq = sqrt(qx * qx + qy * qy);
      c.lobes.push_back({qx / rq, qy / rq, (c.h - target) / (c.h - v) - 1.0});
    });
  }

  // Rivals: the cones that can be highest somewhere within r_c of an apex. Cone i is at
  // least h_i − s_i (1 + w₂) Π(1 + g) r_c there; cone j at most h_j − gentle_j (d_ij − r_c).
  for (size_t i = 0; i < cones.size(); i++) {
    Cone &k = cones[i];
    k.steep = k.s * (1.0 + w2);
    for (const Lobe &l : k.lobes)
      k.steep *= 1.0 + l.g;
    double low = k.h - k.steep * r_c;
    k.rivals.push_back(static_cast<int>(i));
    near_cones(k.phi, k.lam, reach_max + r_c, [&](int j) {
      if (static_cast<size_t>(j) == i)
        return;
      const Cone &c = cones[j];
      double dx, dy;
      offset(c, k.phi, k.lam, &dx, &dy);
      double d = sqrt(dx * dx + dy * dy);
      if (d < sqrt(c.reach2) + r_c && c.h - c.gentle * std::max(0.0, d - r_c) > low)
        k.rivals.push_back(j);
    });
  }

  // Fine grid and the cones reaching each tile.
  dphi = deg2rad(o.cell_arcsec / 3600.0);
  dlam = dphi / std::max(cos_mid, 0.05);
  phi0 = phi_lo - mphi;
  lam0 = lam_lo - mlam;
  nty = static_cast<int>(std::ceil((phi_hi - phi_lo + 2 * mphi) / dphi / TS));
  ntx = static_cast<int>(std::ceil((lam_hi - lam_lo + 2 * mlam) / dlam / TS));
  tile_cones.assign(static_cast<size_t>(ntx) * nty, std::vector<int>());
  tile_summits.assign(static_cast<size_t>(ntx) * nty, std::vector<int>());
  tiles.resize(static_cast<size_t>(ntx) * nty);
  for (size_t i = 0; i < cones.size(); i++) {
    const Cone &k = cones[i];
    double reach = sqrt(k.reach2);
    int x_lo = static_cast<int>(std::floor((k.lam - reach / k.m_east - lam0) / dlam)) - 1;
    int x_hi = static_cast<int>(std::ceil((k.lam + reach / k.m_east - lam0) / dlam)) + 1;
    int y_lo = static_cast<int>(std::floor((k.phi - reach / R - phi0) / dphi)) - 1;
    int y_hi = static_cast<int>(std::ceil((k.phi + reach / R - phi0) / dphi)) + 1;
    for (int ty = std::max(0, y_lo / TS - 1); ty <= std::min(nty - 1, y_hi / TS); ty++)
      for (int tx = std::max(0, x_lo / TS - 1); tx <= std::min(ntx - 1, x_hi / TS); tx++)
        tile_cones[static_cast<size_t>(ty) * ntx + tx].push_back(static_cast<int>(i));
    // The tile holding the apex and its neighbours (a tile is kilometres wide, the summit
    // zone a few hundred metres).
    int ax = static_cast<int>(std::floor((k.lam - lam0) / dlam)) / TS;
    int ay = static_cast<int>(std::floor((k.phi - phi0) / dphi)) / TS;
    for (int ty = std::max(0, ay - 1); ty <= std::min(nty - 1, ay + 1); ty++)
      for (int tx = std::max(0, ax - 1); tx <= std::min(ntx - 1, ax + 1); tx++)
        tile_summits[static_cast<size_t>(ty) * ntx + tx].push_back(static_cast<int>(i));
  }
}

SynthTerrain::~SynthTerrain() {}

double SynthTerrain::floor_height(double phi, double lam) const {
  if (f_node.empty())
    return opt.floor_plain;
  double fx = (lam - f_lam0) / f_dlam, fy = (phi - f_phi0) / f_dphi;
  if (!(fx >= 0.0 && fy >= 0.0 && fx < f_nx - 1 && fy < f_ny - 1))
    return opt.floor_plain;
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  double u = fx - ix, v = fy - iy;
  const double *n = &f_node[static_cast<size_t>(iy) * f_nx + ix];
  return (n[0] * (1 - u) + n[1] * u) * (1 - v) + (n[f_nx] * (1 - u) + n[f_nx + 1] * u) * v;
}

double SynthTerrain::cone_height(const Cone &k, double phi, double lam, double *r2) const {
  double dx = (lam - k.lam) * k.m_east, dy = (phi - k.phi) * R;
  *r2 = dx * dx + dy * dy;
  if (*r2 == 0.0)
    return k.h;
  double r = sqrt(*r2);
  double cx = dx / r, cy = dy / r;                 // cos θ, sin θ
  double c2 = cx * cx - cy * cy, s2 = 2 * cx * cy; // cos 2θ, sin 2θ
  // cos nθ, sin nθ for the number of ridges n (3, 4 or 5).
  double cn = c2 * cx - s2 * cy, sn = s2 * cx + c2 * cy; // n = 3
  if (k.ridges >= 4) {
    double c = cn * cx - sn * cy, s = sn * cx + cn * cy;
    cn = c, sn = s;
  }
  if (k.ridges >= 5) {
    double c = cn * cx - sn * cy, s = sn * cx + cn * cy;
    cn = c, sn = s;
  }
  // |sin(n(θ − a) / 2)| = √((1 − cos n(θ − a)) / 2): 0 along a ridge, 1 in the middle of a face.
  double face = sqrt(std::max(0.0, 0.5 * (1.0 - (cn * k.rc + sn * k.rs))));
  double f = (1.0 + k.w2c * c2 + k.w2s * s2) * (1.0 - w_ridge * (1.0 - face));
  for (const Lobe &l : k.lobes) {
    double c = cx * l.ux + cy * l.uy; // cosine of the angle to the spared peak
    if (c > 0.0)
      f *= 1.0 + l.g * (c * c) * (c * c);
  }
  return k.h - k.s * r * f;
}

double SynthTerrain::summit_height(int i, double phi, double lam) const {
  double z = floor_height(phi, lam);
  for (int j : cones[i].rivals) {
    double r2;
    z = std::max(z, cone_height(cones[j], phi, lam, &r2));
  }
  return z;
}

double SynthTerrain::exact_height(int t, double phi, double lam, double *rmin2) const {
  double z = floor_height(phi, lam);
  *rmin2 = HUGE_VAL;
  for (int i : tile_cones[t]) {
    const Cone &k = cones[i];
    double dx = (lam - k.lam) * k.m_east, dy = (phi - k.phi) * R;
    double r2 = dx * dx + dy * dy;
    *rmin2 = std::min(*rmin2, r2);
    // Cheap tests first: outside its reach, or not above z even along its gentlest flank
    // (the lobes only steepen it), the cone cannot raise z.
    if (r2 >= k.reach2)
      continue;
    if (k.h - k.gentle * sqrt(r2) <= z)
      continue;
    z = std::max(z, cone_height(k, phi, lam, &r2));
  }
  return z;
}

void SynthTerrain::build_tile(int tx, int ty, Tile *t) {
  const int N = TS + 3; // nodes -1 … 65 of the tile on each axis: one beyond on every side
  const int ti = ty * ntx + tx;
  t->z.resize(N * N);
  const double phi1 = phi0 + nty * TS * dphi, lam1 = lam0 + ntx * TS * dlam;
  // The detail's noise over the tile, in its two wavelengths' lattice units.
  const double lam_a = lam0 + (tx * TS - 1) * dlam, lam_b = lam0 + (tx * TS + TS + 1) * dlam;
  const double phi_a = phi0 + (ty * TS - 1) * dphi, phi_b = phi0 + (ty * TS + TS + 1) * dphi;
  // A coarse tile (see below) leaves out the finest octave, shorter than two of its cells.
  const bool coarse = far_tile(tx, ty);
  const int octaves = coarse ? 3 : 4;
  Noise::Patch smooth(noise, lam_a * x_scale / 1500.0, phi_a * R / 1500.0, lam_b * x_scale / 1500.0,
                      phi_b * R / 1500.0, octaves, false);
  Noise::Patch crests(noise, lam_a * x_scale / 1200.0, phi_a * R / 1200.0, lam_b * x_scale / 1200.0,
                      phi_b * R / 1200.0, octaves, true);
  // Blocks of 17 × 17 nodes, each with the cones that can be highest somewhere in it (a cone
  // whose highest possible value there is below another's lowest is never the highest) and
  // those near enough for the detail's distance to the nearest apex.
  const int B = 17;
  std::vector<int> high, close;
  // Far from the focus only every second node is computed (array indices 1, 3, … 65 are the
  // tile's even nodes 0 … 64), and the outermost ones for the slope.
  auto exact = [&](int i) { return !coarse || i % 2 == 1 || i == 0 || i == N - 1; };
  for (int by = 0; by < N; by += B)
    for (int bx = 0; bx < N; bx += B) {
      int ex = std::min(N, bx + B), ey = std::min(N, by + B);
      double pa = phi0 + (ty * TS + by - 1) * dphi, pb = phi0 + (ty * TS + ey - 2) * dphi;
      double la = lam0 + (tx * TS + bx - 1) * dlam, lb = lam0 + (tx * TS + ex - 2) * dlam;
      high.clear();
      close.clear();
      double floor_low = HUGE_VAL;
      for (double p : {pa, pb})
        for (double l : {la, lb})
          floor_low = std::min(floor_low, floor_height(p, l));
      // The floor is bilinear over cells of 2 km, so over a block of 1 km it stays within
      // its corners' range but for the curvature between them: 50 m is ample.
      double lowest_max = floor_low - 50.0;
      std::vector<double> upper;
      for (int i : tile_cones[ti]) {
        const Cone &c = cones[i];
        double dx_lo = std::max(0.0, std::max(la - c.lam, c.lam - lb)) * c.m_east;
        double dy_lo = std::max(0.0, std::max(pa - c.phi, c.phi - pb)) * R;
        double dx_hi = std::max(fabs(la - c.lam), fabs(lb - c.lam)) * c.m_east;
        double dy_hi = std::max(fabs(pa - c.phi), fabs(pb - c.phi)) * R;
        double d_lo = std::hypot(dx_lo, dy_lo), d_hi = std::hypot(dx_hi, dy_hi);
        if (d_lo < r_in + detail_ramp)
          close.push_back(i);
        if (d_lo * d_lo >= c.reach2)
          continue;
        lowest_max = std::max(lowest_max, c.h - c.steep * d_hi);
        high.push_back(i);
        upper.push_back(c.h - c.gentle * d_lo);
      }
      size_t kept = 0;
      for (size_t q = 0; q < high.size(); q++)
        if (upper[q] >= lowest_max)
          high[kept++] = high[q];
      high.resize(kept);

      for (int y = by; y < ey; y++) {
        if (!exact(y))
          continue;
        double phi = phi0 + (ty * TS + y - 1) * dphi;
        for (int x = bx; x < ex; x++) {
          if (!exact(x))
            continue;
          double lam = lam0 + (tx * TS + x - 1) * dlam;
          double fl = floor_height(phi, lam);
          double z = fl, r2;
          for (int i : high) {
            const Cone &c = cones[i];
            double dx = (lam - c.lam) * c.m_east, dy = (phi - c.phi) * R;
            double d2 = dx * dx + dy * dy;
            if (d2 < c.reach2 && c.h - c.gentle * sqrt(d2) > z)
              z = std::max(z, cone_height(c, phi, lam, &r2));
          }
          double rmin2 = HUGE_VAL;
          for (int i : close) {
            const Cone &c = cones[i];
            double dx = (lam - c.lam) * c.m_east, dy = (phi - c.phi) * R;
            rmin2 = std::min(rmin2, dx * dx + dy * dy);
          }
          double border = std::min(std::min(phi - phi0, phi1 - phi) * R,
                                   std::min(lam - lam0, lam1 - lam) * x_scale);
          double a = opt.detail * (0.4 + 0.6 * clamp01((z - fl) / 800.0)) *
                     clamp01((sqrt(rmin2) - r_in) / detail_ramp) * clamp01(border / 3000.0);
          if (a > 0.0)
            z += a * (0.5 * smooth.sum(lam * x_scale / 1500.0, phi * R / 1500.0, 0.5) +
                      0.5 * crests.sum(lam * x_scale / 1200.0, phi * R / 1200.0, 0.5));
          t->z[y * N + x] = static_cast<float>(z);
        }
      }
    }
  // A coarse tile: the nodes between the computed ones are their means, which leaves the
  // bilinear surface that of the grid of twice the spacing.
  if (coarse) {
    for (int y = 0; y < N; y++)
      if (exact(y))
        for (int x = 2; x < N - 2; x += 2)
          t->z[y * N + x] = 0.5f * (t->z[y * N + x - 1] + t->z[y * N + x + 1]);
    for (int y = 2; y < N - 2; y += 2)
      for (int x = 0; x < N; x++)
        t->z[y * N + x] = 0.5f * (t->z[(y - 1) * N + x] + t->z[(y + 1) * N + x]);
  }
  // Each summit zone (radius r_c) into the lists of the cells it touches: a cell is touched
  // when its centre lies within r_c plus half its diagonal of the apex.
  std::vector<std::vector<int>> lists(TS * TS);
  const double half_diag = 0.5 * std::hypot(dphi * R, dlam * x_scale);
  for (int i : tile_summits[ti]) {
    const Cone &k = cones[i];
    double reach = r_c + half_diag;
    double cx = (k.lam - lam0) / dlam - tx * TS, cy = (k.phi - phi0) / dphi - ty * TS;
    double rx = reach / (k.m_east * dlam), ry = reach / (R * dphi);
    int x_lo = std::max(0, static_cast<int>(std::floor(cx - rx - 0.5)));
    int x_hi = std::min(TS - 1, static_cast<int>(std::ceil(cx + rx)));
    int y_lo = std::max(0, static_cast<int>(std::floor(cy - ry - 0.5)));
    int y_hi = std::min(TS - 1, static_cast<int>(std::ceil(cy + ry)));
    for (int y = y_lo; y <= y_hi; y++)
      for (int x = x_lo; x <= x_hi; x++) {
        double r2;
        double phi = phi0 + (ty * TS + y + 0.5) * dphi, lam = lam0 + (tx * TS + x + 0.5) * dlam;
        cone_height(k, phi, lam, &r2);
        if (r2 < reach * reach)
          lists[y * TS + x].push_back(i);
      }
  }
  t->start.resize(TS * TS + 1);
  t->summits.clear();
  for (int c = 0; c < TS * TS; c++) {
    t->start[c] = static_cast<uint32_t>(t->summits.size());
    t->summits.insert(t->summits.end(), lists[c].begin(), lists[c].end());
  }
  t->start[TS * TS] = static_cast<uint32_t>(t->summits.size());
}

void SynthTerrain::set_focus(double phi, double lam, double radius) {
  focus_phi = phi;
  focus_lam = lam;
  focus_radius = radius;
}

bool SynthTerrain::far_tile(int tx, int ty) const {
  if (!std::isfinite(focus_radius))
    return false;
  double pa = phi0 + ty * TS * dphi, pb = pa + TS * dphi;
  double la = lam0 + tx * TS * dlam, lb = la + TS * dlam;
  double dy = std::max(0.0, std::max(pa - focus_phi, focus_phi - pb)) * R;
  double dx = std::max(0.0, std::max(la - focus_lam, focus_lam - lb)) * R * cos(focus_phi);
  return std::hypot(dx, dy) > focus_radius;
}

SynthTerrain::Tile *SynthTerrain::tile(int tx, int ty) {
  std::unique_ptr<Tile> &t = tiles[static_cast<size_t>(ty) * ntx + tx];
  if (!t) {
    t.reset(new Tile);
    build_tile(tx, ty, t.get());
    built++;
  }
  return t.get();
}

double SynthTerrain::lookup(double phi, double lam, double *dh_east, double *dh_north) {
  if (dh_east)
    *dh_east = *dh_north = 0.0;
  double fx = (lam - lam0) / dlam, fy = (phi - phi0) / dphi;
  if (!(fx >= 0.0 && fy >= 0.0 && fx < ntx * TS && fy < nty * TS))
    return floor_height(phi, lam);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  int tx = ix / TS, ty = iy / TS, lx = ix % TS, ly = iy % TS;
  Tile *t = tile(tx, ty);
  const int N = TS + 3;
  double u = fx - ix, v = fy - iy;
  const float *n = &t->z[(ly + 1) * N + lx + 1];
  double z00 = n[0], z10 = n[1], z01 = n[N], z11 = n[N + 1];
  double z = (z00 * (1 - u) + z10 * u) * (1 - v) + (z01 * (1 - u) + z11 * u) * v;
  // Slope: central differences at the four corner nodes, bilinear between them, so the
  // shading varies smoothly instead of cell by cell.
  if (dh_east) {
    double ge00 = n[1] - n[-1], ge10 = n[2] - n[0], ge01 = n[N + 1] - n[N - 1],
           ge11 = n[N + 2] - n[N];
    double gn00 = n[N] - n[-N], gn10 = n[N + 1] - n[1 - N], gn01 = n[2 * N] - n[0],
           gn11 = n[2 * N + 1] - n[1];
    double ge = (ge00 * (1 - u) + ge10 * u) * (1 - v) + (ge01 * (1 - u) + ge11 * u) * v;
    double gn = (gn00 * (1 - u) + gn10 * u) * (1 - v) + (gn01 * (1 - u) + gn11 * u) * v;
    *dh_east = 0.5 * ge / (dlam * R * cos(phi));
    *dh_north = 0.5 * gn / (dphi * R);
  }
  const int c = ly * TS + lx;
  if (t->start[c] != t->start[c + 1]) {
    int nearest = -1;
    double rmin2 = r_c * r_c;
    for (uint32_t q = t->start[c]; q < t->start[c + 1]; q++) {
      const Cone &k = cones[t->summits[q]];
      double dx = (lam - k.lam) * k.m_east, dy = (phi - k.phi) * R;
      double r2 = dx * dx + dy * dy;
      if (r2 < rmin2) {
        rmin2 = r2;
        nearest = t->summits[q];
      }
    }
    if (nearest >= 0) {
      double w = clamp01((r_c - sqrt(rmin2)) / (r_c - r_in));
      z = w * summit_height(nearest, phi, lam) + (1.0 - w) * z;
    }
  }
  return z;
}

double SynthTerrain::height(double phi, double lam) { return lookup(phi, lam, nullptr, nullptr); }

double SynthTerrain::height_slope(double phi, double lam, double *dh_east, double *dh_north) {
  return lookup(phi, lam, dh_east, dh_north);
}
