// Shading.
//
// Notation: n = (−∂h/∂east, −∂h/∂north, 1) / |…| the ground's unit normal, l the unit vector
// toward the sun (both east, north, up at the point; over a picture's 200 km the local frames
// turn by under 2°, which is ignored), so the direct light is max(0, n · l). The slope angle
// is acos(n_up). The haze is exponential: the ground's share of the colour is
// e^(−dist / haze), the rest the colour of the sky at the horizon. Surface texture is value
// noise of wavelength 60 m on the ground (300 m for the patches of meadow, rock and snow,
// 900 m for the ragged snowline), in metres on a sphere of 6371000 m.

#include "Shader.h"

#include "Angles.h"

#include <algorithm>
#include <cmath>

namespace {

using angles::deg2rad;
using angles::pi;
using angles::rad2deg;
const double R = 6371000.0;

struct Rgb {
  double r, g, b;
};
Rgb mix(const Rgb &a, const Rgb &b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
double smooth(double lo, double hi, double v) {
  double t = (v - lo) / (hi - lo);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);
}

const Rgb forest{0.17, 0.25, 0.13};
const Rgb meadow{0.36, 0.45, 0.22};
const Rgb scree{0.50, 0.47, 0.40};
const Rgb rock{0.45, 0.42, 0.39};
const Rgb snow{0.96, 0.97, 1.00};
const Rgb horizon{0.80, 0.86, 0.93};
const Rgb zenith{0.25, 0.45, 0.80};

} // namespace

Shader::Shader(const ShadeOptions &o) : opt(o), noise(o.seed * 7919u + 17u) {
  double a = deg2rad(o.sun_azimuth_deg), e = deg2rad(o.sun_elevation_deg);
  sun_e = cos(e) * sin(a);
  sun_n = cos(e) * cos(a);
  sun_u = sin(e);
  sun_alph = a;
}

void Shader::ground(double phi, double lam, double h, double dh_east, double dh_north, double dist,
                    float rgb[3]) const {
  double x = lam * R * cos(phi), y = phi * R;
  double len = sqrt(dh_east * dh_east + dh_north * dh_north + 1.0);
  double slope = rad2deg(acos(1.0 / len)); // of the ground itself, for rock and snow
  // The texture: noise of wavelength 60 m, whose gradient also tilts the normal as bumps of
  // about 10 m would, for a rough look; the bumps fade out between 8 and 25 km, where they
  // would be smaller than a pixel and only flicker.
  double gx, gy;
  double tex = noise.fbm_gradient(x / 60.0, y / 60.0, 2, 0.5, &gx, &gy);
  double fade_out = 1.0 - smooth(8000.0, 25000.0, dist);
  if (fade_out > 0.0) {
    dh_east += fade_out * 10.0 * gx / 60.0;
    dh_north += fade_out * 10.0 * gy / 60.0;
    len = sqrt(dh_east * dh_east + dh_north * dh_north + 1.0);
  }
  double ne = -dh_east / len, nn = -dh_north / len, nu = 1.0 / len;
  double broad = noise.fbm(x / 300.0, y / 300.0, 2, 0.5);

  // Vegetation and rock by height and slope; snow above a ragged snowline on slopes that
  // hold it.
  Rgb base = mix(forest, meadow, smooth(1500, 1900, h + 150 * broad));
  base = mix(base, scree, smooth(2200, 2600, h + 200 * broad));
  base = mix(base, rock, smooth(30, 40, slope + 6 * broad));
  double snowline = opt.snowline + 200.0 * noise.value(x / 900.0, y / 900.0);
  double cover =
      smooth(snowline - 80, snowline + 80, h) * (1.0 - smooth(33, 43, slope + 5 * broad));
  base = mix(base, snow, cover);
  // A faint texture, stronger on rock than on snow.
  double grain = 1.0 + (0.08 * (1.0 - cover) + 0.015) * tex;

  double direct = std::max(0.0, ne * sun_e + nn * sun_n + nu * sun_u);
  double ambient = 0.30 + 0.15 * nu;
  double light = (ambient + 0.85 * direct) * grain;
  Rgb c{base.r * light, base.g * light, base.b * light};
  double keep = exp(-dist / (opt.haze_km * 1000.0));
  c = mix(horizon, c, keep);
  rgb[0] = static_cast<float>(c.r);
  rgb[1] = static_cast<float>(c.g);
  rgb[2] = static_cast<float>(c.b);
}

void Shader::sky(double alph, double e, float rgb[3]) const {
  double t = pow(std::max(0.0, std::min(1.0, e / (0.45 * pi))), 0.55);
  Rgb c = mix(horizon, zenith, t);
  // A brighter glow toward the sun, strongest near the horizon.
  double d = cos(alph - sun_alph) * cos(e) * sqrt(1.0 - sun_u * sun_u) + sin(e) * sun_u;
  double glow = 0.10 * std::max(0.0, d) * std::max(0.0, d) * (1.0 - t);
  rgb[0] = static_cast<float>(std::min(1.0, c.r + glow));
  rgb[1] = static_cast<float>(std::min(1.0, c.g + glow));
  rgb[2] = static_cast<float>(std::min(1.0, c.b + 0.6 * glow));
}
