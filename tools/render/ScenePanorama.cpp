// Rendering the panorama column by column.
//
// Notation: e_r = nick0 + r · d_nick the elevation angle of row r; along a column the march
// reports each rise of the ground from sample a to sample b; row r with e_prev < e_r ≤ b.e
// shows the ground at the angle θ = θ_a + t (θ_b − θ_a), t = (e_r − a.e) /
// (b.e − a.e) clamped to [0, 1]: the ground is taken as linear in elevation angle between two
// samples. Rows above the last rise show the sky; the row the skyline crosses is covered in
// proportion.

#include "ScenePanorama.h"

#include "Angles.h"

#include <cmath>

namespace {
using angles::two_pi;
}

ScenePanorama::ScenePanorama(const SightLines &s, Terrain *t, const Shader &sh,
                             const PanoramaGrid &g, const GroundMarch::Options &m)
    : sight(s), terrain(t), shader(sh), grid(g), march(s, t, m),
      cells(static_cast<size_t>(g.ncols) * g.nrows * 4, 0.0f) {}

void ScenePanorama::render() {
  for (int c = 0; c < grid.ncols; c++)
    render_column(c);
}

void ScenePanorama::render_column(int c) {
  const double alph = fmod(grid.alph0 + c * grid.d_alph + 2 * two_pi, two_pi);
  float *col = &cells[static_cast<size_t>(c) * grid.nrows * 4];
  const int nrows = grid.nrows;
  const double e_top = grid.nick0 + (nrows - 1) * grid.d_nick;
  SightLines::Ray ray = sight.ray(alph);
  const double mpr = sight.metres_per_radian();
  int next = 0; // first row not yet covered
  auto rise = [&](const GroundSample &a, const GroundSample &b) {
    while (next < nrows) {
      double e = grid.nick0 + next * grid.d_nick;
      if (e > b.e)
        break;
      double t = b.e > a.e && std::isfinite(a.e) ? (e - a.e) / (b.e - a.e) : 1.0;
      t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
      double th = a.theta + t * (b.theta - a.theta);
      double ct = cos(th), st = sin(th), phi, lam, de, dn;
      sight.point(ray, ct, st, &phi, &lam);
      double h = terrain->height_slope(phi, lam, &de, &dn);
      if (!std::isfinite(h)) // the linear stretch reaches over a gap in the data
        h = a.h;
      float *cell = col + 4 * next;
      // For the haze the distance along the ground and the height difference suffice.
      double along = th * mpr, above = h - sight.view_height();
      shader.ground(phi, lam, h, de, dn, sqrt(along * along + above * above), cell);
      cell[3] = 1.0f;
      next++;
    }
  };
  double e_sky =
      march.run(alph, march.theta_near(), march.theta_far(), grid.nick0 - grid.d_nick, e_top, rise);
  for (int r = next; r < nrows; r++) {
    float *cell = col + 4 * r;
    shader.sky(alph, grid.nick0 + r * grid.d_nick, cell);
    cell[3] = 0.0f;
  }
  // The skyline at e_sky cuts the cell of row r (elevations e_r ± d_nick / 2) into ground
  // below and sky above: that cell gets the covered fraction and the blend of the two
  // colours, so the skyline is placed to a fraction of a cell.
  if (next > 0 && next <= nrows) {
    double f = (e_sky - grid.nick0) / grid.d_nick; // fractional row of the skyline
    int r = static_cast<int>(std::floor(f + 0.5));
    if (r >= next - 1 && r <= next && r < nrows) {
      double cover = f - r + 0.5;
      cover = cover < 0.0 ? 0.0 : (cover > 1.0 ? 1.0 : cover);
      float sky[3];
      shader.sky(alph, grid.nick0 + r * grid.d_nick, sky);
      const float *ground = col + 4 * (next - 1);
      float *cell = col + 4 * r;
      for (int k = 0; k < 3; k++)
        cell[k] = static_cast<float>(sky[k] + cover * (ground[k] - sky[k]));
      cell[3] = static_cast<float>(cover);
    }
  }
}

void ScenePanorama::sample(double alph, double a_nick, float rgb[3], float *cover) const {
  double rel = fmod(alph - grid.alph0, two_pi);
  if (rel < 0.0)
    rel += two_pi;
  if (!(rel >= 0.0 && rel < two_pi)) // a direction without a number
    rel = 0.0;
  if (!(a_nick > -two_pi && a_nick < two_pi))
    a_nick = grid.nick0;
  double fc = rel / grid.d_alph;
  int c0, c1;
  double u;
  if (grid.full_circle) {
    double f = std::floor(fc);
    u = fc - f;
    c0 = static_cast<int>(f) % grid.ncols;
    c1 = (c0 + 1) % grid.ncols;
  } else {
    // Bearings just before alph0 come out near 2π: fold them back to the west edge.
    if (rel > 0.5 * (two_pi + (grid.ncols - 1) * grid.d_alph))
      fc = 0.0;
    if (fc > grid.ncols - 1)
      fc = grid.ncols - 1;
    double f = std::floor(fc);
    u = fc - f;
    c0 = static_cast<int>(f);
    c1 = c0 + 1 < grid.ncols ? c0 + 1 : c0;
  }
  double fr = (a_nick - grid.nick0) / grid.d_nick;
  fr = fr < 0.0 ? 0.0 : (fr > grid.nrows - 1 ? grid.nrows - 1 : fr);
  double g = std::floor(fr);
  double v = fr - g;
  int r0 = static_cast<int>(g), r1 = r0 + 1 < grid.nrows ? r0 + 1 : r0;
  const float *p00 = &cells[(static_cast<size_t>(c0) * grid.nrows + r0) * 4];
  const float *p01 = &cells[(static_cast<size_t>(c0) * grid.nrows + r1) * 4];
  const float *p10 = &cells[(static_cast<size_t>(c1) * grid.nrows + r0) * 4];
  const float *p11 = &cells[(static_cast<size_t>(c1) * grid.nrows + r1) * 4];
  double w00 = (1 - u) * (1 - v), w01 = (1 - u) * v, w10 = u * (1 - v), w11 = u * v;
  for (int k = 0; k < 3; k++)
    rgb[k] = static_cast<float>(w00 * p00[k] + w01 * p01[k] + w10 * p10[k] + w11 * p11[k]);
  *cover = static_cast<float>(w00 * p00[3] + w01 * p01[3] + w10 * p10[3] + w11 * p11[3]);
}
