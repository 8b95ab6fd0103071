// Shader: the colours of the picture: lit ground with meadow, rock and snow, haze that grows
// with distance, and the sky.

#ifndef VARDEL_RENDER_SHADER_H
#define VARDEL_RENDER_SHADER_H

#include "Noise.h"

/// How the scene looks. Colours are linear in the output's 0…1 scale.
struct ShadeOptions {
  double sun_azimuth_deg = 150.0;  ///< bearing of the sun, degrees from north toward east
  double sun_elevation_deg = 35.0; ///< height of the sun above the horizon, degrees
  double snowline = 2900.0;        ///< mean lower edge of the snow, metres
  double haze_km = 60.0;           ///< distance at which the haze hides 63 % of the ground, km
  unsigned seed = 1;               ///< seed of the texture
};

class Shader {
public:
  explicit Shader(const ShadeOptions &opt = ShadeOptions());
  /// Colour of the ground at latitude `phi`, longitude `lam` (radians), height `h` (metres),
  /// with slope `dh_east`, `dh_north` (metres per metre), seen from `dist` metres away.
  void ground(double phi, double lam, double h, double dh_east, double dh_north, double dist,
              float rgb[3]) const;
  /// Colour of the sky in the direction of bearing `alph` and elevation angle `e` (radians).
  void sky(double alph, double e, float rgb[3]) const;

private:
  ShadeOptions opt;
  Noise noise;
  double sun_e, sun_n, sun_u; ///< unit vector toward the sun: east, north, up
  double sun_alph;            ///< bearing of the sun, radians
};

#endif
