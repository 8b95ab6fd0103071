// The picture from the panorama.
//
// Notation: for a pixel (i, j) the camera's inverse gives the direction (α, e); its
// neighbours (i + 1, j) and (i, j + 1) give the differences (Δα, Δe) per pixel along each
// picture axis. The panorama's cell is the smallest max(|Δα_i|, |Δα_j|) (and likewise for e)
// over a lattice of pixels every 16 pixels and along the border, divided by the oversampling,
// so no pixel spans less than `oversample` cells. Bearing differences are taken in (−π, π].

#include "Renderer.h"

#include "Angles.h"

#include <algorithm>
#include <cmath>

namespace {
using angles::pi;
using angles::wrap_pi;
const double oversample = 1.0;

unsigned char to_byte(double v) {
  v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  return static_cast<unsigned char>(v * 255.0 + 0.5);
}
} // namespace

Renderer::Renderer(const RenderCamera &cam, const SightLines &s, Terrain *t, const Shader &sh)
    : camera(cam), sight(s), terrain(t), shader(sh) {}

PanoramaGrid Renderer::grid_for(const RenderCamera &cam, double over) {
  const int W = cam.width, H = cam.height;
  double rel_lo = HUGE_VAL, rel_hi = -HUGE_VAL, e_lo = HUGE_VAL, e_hi = -HUGE_VAL;
  double step_a = HUGE_VAL, step_e = HUGE_VAL;
  auto visit = [&](int i, int j) {
    double a, e;
    if (cam.direction(cam.pixel_x(i), cam.pixel_y(j), &a, &e))
      return;
    double rel = wrap_pi(a - cam.parms.a_direction);
    rel_lo = std::min(rel_lo, rel);
    rel_hi = std::max(rel_hi, rel);
    e_lo = std::min(e_lo, e);
    e_hi = std::max(e_hi, e);
    double ai, ei, aj, ej;
    if (!cam.direction(cam.pixel_x(i + 1), cam.pixel_y(j), &ai, &ei) &&
        !cam.direction(cam.pixel_x(i), cam.pixel_y(j + 1), &aj, &ej)) {
      double fa = std::max(fabs(wrap_pi(ai - a)), fabs(wrap_pi(aj - a)));
      double fe = std::max(fabs(ei - e), fabs(ej - e));
      if (fa > 0.0)
        step_a = std::min(step_a, fa);
      if (fe > 0.0)
        step_e = std::min(step_e, fe);
    }
  };
  for (int i = 0; i < W; i++) {
    visit(i, 0);
    visit(i, H - 1);
  }
  for (int j = 0; j < H; j++) {
    visit(0, j);
    visit(W - 1, j);
  }
  for (int j = 8; j < H; j += 16)
    for (int i = 8; i < W; i += 16)
      visit(i, j);

  PanoramaGrid g;
  double fallback = 1.0 / (cam.parms.scale > 0.0 ? cam.parms.scale : 1000.0);
  g.d_alph = (std::isfinite(step_a) ? step_a : fallback) / over;
  g.d_nick = (std::isfinite(step_e) ? step_e : fallback) / over;
  if (!std::isfinite(rel_lo)) { // no pixel shows anything: a one-cell panorama
    g.alph0 = cam.parms.a_direction;
    g.ncols = g.nrows = 1;
    g.nick0 = 0.0;
    return g;
  }
  e_lo = std::max(e_lo - 2 * g.d_nick, -0.5 * pi);
  e_hi = std::min(e_hi + 2 * g.d_nick, 0.5 * pi);
  rel_lo -= 2 * g.d_alph;
  rel_hi += 2 * g.d_alph;
  // A view over the zenith or nadir, or one all around, needs every bearing.
  if (rel_hi - rel_lo >= 2 * pi - 2 * g.d_alph || e_hi > 0.5 * pi - 0.05 ||
      e_lo < -0.5 * pi + 0.05) {
    g.full_circle = true;
    g.alph0 = 0.0;
  } else {
    g.alph0 = fmod(cam.parms.a_direction + rel_lo + 2 * pi, 2 * pi);
  }
  g.nick0 = e_lo;
  // Keep the panorama within 60 million cells (under 1 GB): coarser cells beyond that.
  const double cap = 6e7;
  double cols = g.full_circle ? 2 * pi / g.d_alph : (rel_hi - rel_lo) / g.d_alph + 1.0;
  double rows = (e_hi - e_lo) / g.d_nick + 1.0;
  if (cols * rows > cap) {
    double f = sqrt(cols * rows / cap);
    g.d_alph *= f;
    g.d_nick *= f;
  }
  if (g.full_circle) {
    g.ncols = std::max(1, static_cast<int>(std::ceil(2 * pi / g.d_alph)));
    g.d_alph = 2 * pi / g.ncols;
  } else {
    g.ncols = static_cast<int>(std::ceil((rel_hi - rel_lo) / g.d_alph)) + 1;
  }
  g.nrows = static_cast<int>(std::ceil((e_hi - e_lo) / g.d_nick)) + 1;
  return g;
}

void Renderer::render(std::vector<unsigned char> *rgb, std::vector<unsigned char> *mask) {
  const int W = camera.width, H = camera.height;
  ScenePanorama pano(sight, terrain, shader, grid_for(camera, oversample));
  pano.render();
  rgb->assign(static_cast<size_t>(W) * H * 3, 0);
  if (mask)
    mask->assign(static_cast<size_t>(W) * H, 0);
  // Strips 16 pixels wide, each from the top down: neighbouring pixels then read neighbouring
  // panorama cells, which keeps the cells in the cache.
  const int strip = 16;
  for (int i0 = 0; i0 < W; i0 += strip)
    for (int j = 0; j < H; j++)
      for (int i = i0; i < W && i < i0 + strip; i++) {
        double a, e;
        if (camera.direction(camera.pixel_x(i), camera.pixel_y(j), &a, &e))
          continue;
        float c[3], cover;
        pano.sample(a, e, c, &cover);
        size_t p = static_cast<size_t>(j) * W + i;
        for (int k = 0; k < 3; k++)
          (*rgb)[3 * p + k] = to_byte(c[k]);
        if (mask)
          (*mask)[p] = to_byte(cover);
      }
}
