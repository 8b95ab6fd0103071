// Lattice value noise. The lattice value is a 64-bit integer hash of the seed and the two
// lattice coordinates (multiply, then the splitmix64 finaliser), its top 53 bits mapped
// linearly to [-1, 1].

#include "Noise.h"

#include <cmath>

namespace {

// Evaluates smooth pseudo-random fields at a point and sums them over octaves, each at twice the
// frequency of the one before. The point sums locate the lattice cell, hash its four corners and
// blend them with faded fractions. Patch splits that work: its constructor hashes the corners for
// a whole rectangle, and sum() then only looks them up and blends. Both routes must use the same
// offsets, frequencies and order of arithmetic, or their results drift apart.
inline double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

// The offsets of octave k, different for the two sums so their lattices do not line up.
double offset_x(int k, bool ridged) { return k * (ridged ? 0.3819660113 : 0.6180339887); }
double offset_y(int k, bool ridged) { return k * (ridged ? 0.7071067812 : 0.4142135624); }

// The field between four lattice values at the fractional position (tx, ty) of the cell.
inline double blend(double a, double b, double c, double d, double tx, double ty) {
  // a and b are the corners at iy, c and d those at iy + 1; u runs along x, v along y.
  double u = fade(tx), v = fade(ty);
  return (a + (b - a) * u) * (1.0 - v) + (c + (d - c) * u) * v;
}
// Derivative of fade(): zero at t = 0 and t = 1, so slopes match across cell borders, and 1.875 at
// t = 0.5.
double fade_slope(double t) { return 30.0 * t * t * (t * (t - 2.0) + 1.0); }

} // namespace

double Noise::lattice(int64_t ix, int64_t iy) const {
  // One 64-bit mix of both coordinates and the seed (the finaliser of splitmix64).
  uint64_t h = static_cast<uint64_t>(ix) * 0x9e3779b97f4a7c15ULL ^
               static_cast<uint64_t>(iy) * 0xc2b2ae3d27d4eb4fULL ^
               (static_cast<uint64_t>(seed) << 32 | 0x165667b1U);
  // The shifts and multiplications rely on unsigned wrap-around, which also makes negative
  // coordinates well defined.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  // The shift leaves 0 to 2^53 − 1, which a double holds exactly; dividing by 2^53 − 1 makes both
  // −1 and 1 reachable.
  return static_cast<double>(h >> 11) * (2.0 / 9007199254740991.0) - 1.0;
}

double Noise::value(double x, double y) const {
  // Floor, not truncation, keeps the fraction in [0, 1) left of zero: x = −0.25 lies in cell −1 at
  // fraction 0.75.
  double fx = std::floor(x), fy = std::floor(y);
  int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
  return blend(lattice(ix, iy), lattice(ix + 1, iy), lattice(ix, iy + 1), lattice(ix + 1, iy + 1),
               x - fx, y - fy);
}

double Noise::fbm(double x, double y, int octaves, double gain) const {
  double sum = 0.0, norm = 0.0, amp = 1.0, freq = 1.0;
  for (int k = 0; k < octaves; k++) {
    sum += amp * value(x * freq + offset_x(k, false), y * freq + offset_y(k, false));
    norm += amp;
    amp *= gain;
    freq *= 2.0;
  }
  // With gain 0.5 and three octaves norm is 1.75; with no octaves it stays 0 and the sum is 0.
  return norm > 0.0 ? sum / norm : 0.0;
}

double Noise::ridged(double x, double y, int octaves, double gain) const {
  double sum = 0.0, norm = 0.0, amp = 1.0, freq = 1.0;
  for (int k = 0; k < octaves; k++) {
    double v = value(x * freq + offset_x(k, true), y * freq + offset_y(k, true));
    // A field value of 0 gives the crest 1, and ±1 gives −1.
    sum += amp * (1.0 - 2.0 * fabs(v));
    norm += amp;
    amp *= gain;
    freq *= 2.0;
  }
  return norm > 0.0 ? sum / norm : 0.0;
}

double Noise::fbm_gradient(double x, double y, int octaves, double gain, double *gx,
                           double *gy) const {
  double sum = 0.0, norm = 0.0, amp = 1.0, freq = 1.0;
  *gx = *gy = 0.0;
  for (int k = 0; k < octaves; k++) {
    double px = x * freq + offset_x(k, false), py = y * freq + offset_y(k, false);
    double fx = std::floor(px), fy = std::floor(py);
    int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
    double tx = px - fx, ty = py - fy;
    double u = fade(tx), v = fade(ty), du = fade_slope(tx), dv = fade_slope(ty);
    double a = lattice(ix, iy), b = lattice(ix + 1, iy);
    double c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
    // Written out rather than calling value(), because the gradient below needs the same corners
    // and fades; keep it in step with blend().
    sum += amp * ((a + (b - a) * u) * (1.0 - v) + (c + (d - c) * u) * v);
    *gx += amp * freq * du * ((b - a) * (1.0 - v) + (d - c) * v);
    *gy += amp * freq * dv * ((c + (d - c) * u) - (a + (b - a) * u));
    norm += amp;
    amp *= gain;
    freq *= 2.0;
  }
  if (norm > 0.0) {
    *gx /= norm;
    *gy /= norm;
    return sum / norm;
  }
  return 0.0;
}

Noise::Patch::Patch(const Noise &noise, double x0, double y0, double x1, double y1, int octaves,
                    bool r)
    : ridged(r) {
  double freq = 1.0;
  for (int k = 0; k < octaves; k++) {
    Octave o;
    o.ix0 = static_cast<int64_t>(std::floor(x0 * freq + offset_x(k, r)));
    o.iy0 = static_cast<int64_t>(std::floor(y0 * freq + offset_y(k, r)));
    // One extra column because the end cell counts, one for its right-hand corners: from 0.2 to
    // 3.7 octave 0 stores columns 0 to 4, so nx = 5. This needs x1 ≥ x0.
    o.nx = static_cast<int>(std::floor(x1 * freq + offset_x(k, r)) - o.ix0) + 2;
    o.ny = static_cast<int>(std::floor(y1 * freq + offset_y(k, r)) - o.iy0) + 2;
    o.v.resize(static_cast<size_t>(o.nx) * o.ny);
    for (int j = 0; j < o.ny; j++)
      for (int i = 0; i < o.nx; i++)
        o.v[static_cast<size_t>(j) * o.nx + i] = noise.lattice(o.ix0 + i, o.iy0 + j);
    oct.push_back(std::move(o));
    freq *= 2.0;
  }
}

// The gain is applied here, not in the stored values, so one patch serves different gains; the
// ridged choice is fixed at construction because it sets the offsets.
double Noise::Patch::sum(double x, double y, double gain) const {
  double total = 0.0, norm = 0.0, amp = 1.0, freq = 1.0;
  for (size_t k = 0; k < oct.size(); k++) {
    const Octave &o = oct[k];
    double px = x * freq + offset_x(static_cast<int>(k), ridged);
    double py = y * freq + offset_y(static_cast<int>(k), ridged);
    double fx = std::floor(px), fy = std::floor(py);
    int64_t i = static_cast<int64_t>(fx) - o.ix0, j = static_cast<int64_t>(fy) - o.iy0;
    // The last usable cell is nx − 2, since the blend also reads the next column and row. Only the
    // cell is clamped; the fraction still comes from the point itself.
    i = i < 0 ? 0 : (i > o.nx - 2 ? o.nx - 2 : i);
    j = j < 0 ? 0 : (j > o.ny - 2 ? o.ny - 2 : j);
    const double *p = &o.v[static_cast<size_t>(j) * o.nx + i];
    double v = blend(p[0], p[1], p[o.nx], p[o.nx + 1], px - fx, py - fy);
    total += amp * (ridged ? 1.0 - 2.0 * fabs(v) : v);
    norm += amp;
    amp *= gain;
    freq *= 2.0;
  }
  return norm > 0.0 ? total / norm : 0.0;
}
