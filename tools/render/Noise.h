// Noise: deterministic lattice value noise and its fractal sums, the source of the synthesised
// terrain's detail and of the rock and snow texture.

#ifndef VARDEL_RENDER_NOISE_H
#define VARDEL_RENDER_NOISE_H

#include <cstdint>
#include <vector>

/// Value noise on the integer lattice of the plane: a pseudo-random value in [-1, 1] at every
/// lattice point, blended between them with the quintic fade 6t⁵ − 15t⁴ + 10t³, so the field
/// is smooth (continuous slope). The values depend only on the seed and the lattice point,
/// never on the order of evaluation, so every picture is reproducible.
class Noise {
public:
  explicit Noise(uint32_t lattice_seed) : seed(lattice_seed) {}

  /// The field at (x, y), lattice units; in [-1, 1].
  double value(double x, double y) const;
  /// Sum of `octaves` fields, octave k at 2^k times the frequency and gain^k the amplitude,
  /// divided by the sum of the amplitudes: in [-1, 1]. Each octave is shifted by an
  /// irrational offset so the lattices do not line up.
  double fbm(double x, double y, int octaves, double gain) const;
  /// fbm() and its gradient (`gx`, `gy`, per lattice unit), from the derivative of the fade.
  double fbm_gradient(double x, double y, int octaves, double gain, double *gx, double *gy) const;
  /// The same sum of 1 − 2 |field| per octave: sharp crests where the field crosses zero,
  /// like ridges and the gullies between them; in [-1, 1].
  double ridged(double x, double y, int octaves, double gain) const;

  /// fbm() or ridged() for many points of a small rectangle: the lattice values each octave
  /// needs there are hashed once, and every sum is bit for bit the one fbm() or ridged()
  /// gives.
  class Patch {
  public:
    /// Covers [x0, x1] × [y0, y1] (lattice units) for `octaves` octaves of fbm (or of ridged
    /// when `ridged`); points outside take the nearest lattice cells of the patch.
    Patch(const Noise &noise, double x0, double y0, double x1, double y1, int octaves, bool ridged);
    /// The sum at (x, y) with amplitude gain `gain` per octave.
    double sum(double x, double y, double gain) const;

  private:
    struct Octave {
      int64_t ix0, iy0;
      int nx, ny;
      std::vector<double> v; ///< lattice values, row-major from (ix0, iy0)
    };
    std::vector<Octave> oct;
    bool ridged;
  };

private:
  /// The lattice value at (ix, iy), in [-1, 1].
  double lattice(int64_t ix, int64_t iy) const;
  uint32_t seed;
};

#endif
