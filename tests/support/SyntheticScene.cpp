// The synthetic landscape and the inverse camera models, written apart from
// src/core/geometry/Projection.cpp so that the stitch tests compare the program with an
// independent formula.
//
// Camera models, as the program defines them (angles in radians, pixels from the picture
// centre, x right, y down), for a direction of bearing α and elevation ε with Δ = α − direction:
//   rectilinear: the camera frame (right E, down R, forward F) of the world direction
//     D = (cos ε sin Δ, cos ε cos Δ, sin ε) pitched by the nick n:
//       E = D_x, R = sin n · D_y − cos n · D_z, F = cos n · D_y + sin n · D_z,
//     then e = E / F, r = R / F turned by the roll t: u = cos t · e + sin t · r,
//     w = cos t · r − sin t · e, and x = scale · u, y = scale · w.
//     Inverse: e = cos t · u − sin t · w, r = sin t · u + cos t · w, and with F = 1
//     D_y = cos n + r sin n, D_z = sin n − r cos n, D_x = e.
//   cylindrical: with T = tan(ε − n), x = scale (cos t · Δ − sin t · T),
//     y = −scale (sin t · Δ + cos t · T).
//     Inverse: x' = x / scale, y' = −y / scale, Δ = cos t · x' + sin t · y',
//     T = −sin t · x' + cos t · y', ε = n + atan T.

#include "SyntheticScene.h"

#include "Angles.h"

#include <cmath>
#include <cstdio>

namespace vt {

namespace {
using angles::deg2rad;
using angles::pi;

double clamp255(double v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
} // namespace

void scene_colour(double alph, double nick, double rgb[3]) {
  // Ridge line: a few degrees above the horizon, with summits of several sizes.
  const double ridge = deg2rad(3.0) + deg2rad(2.0) * sin(3 * alph) +
                       deg2rad(1.0) * sin(7 * alph + 1) + deg2rad(0.5) * sin(23 * alph + 2) +
                       deg2rad(0.15) * sin(61 * alph + 0.5);
  // Sky: brighter and paler towards the horizon.
  const double up = nick - ridge;
  const double sky[3] = {110 - 300 * up, 160 - 250 * up, 235 - 60 * up};
  // Slopes: rock and meadow texture down to a period of 0.5° of bearing (720 per radian).
  const double t1 = sin(40 * alph) * cos(60 * nick), t2 = sin(157 * alph + 90 * nick + 1);
  const double t3 = sin(720 * alph + 3) * sin(480 * nick + 0.7);
  const double ground[3] = {120 + 45 * t1 + 25 * t2 + 20 * t3, 115 + 35 * t1 - 20 * t2 + 25 * t3,
                            90 + 25 * t1 + 15 * t2 + 15 * t3};
  // Blend across the ridge over about 0.1°.
  const double s = 0.5 + 0.5 * tanh(up / (deg2rad(0.05)));
  for (int c = 0; c < 3; c++)
    rgb[c] = clamp255(s * sky[c] + (1 - s) * ground[c]);
}

std::string Camera::record() const {
  char buf[512];
  snprintf(buf, sizeof(buf),
           "vardel: longitude 11.000000, latitude 47.000000, height 2000.000000, direction %f, "
           "nick %f, tilt %f, focal_length_35mm %f, projection type %d, k0 0.000000, "
           "k1 0.000000, x0 0.000000",
           direction, nick, tilt, focal_length_35mm(), projection);
  return buf;
}

void Camera::direction_of(double px, double py, double *alph, double *out_nick) const {
  const double x = px - width * 0.5, y = py - height * 0.5;
  const double cv = deg2rad(direction), cn = deg2rad(nick), t = deg2rad(tilt);
  const double ct = cos(t), st = sin(t);
  if (projection == 1) {
    const double xs = x / scale, ys = -y / scale;
    const double delta = ct * xs + st * ys, T = -st * xs + ct * ys;
    *alph = cv + delta;
    *out_nick = cn + atan(T);
  } else {
    const double u = x / scale, w = y / scale;
    const double e = ct * u - st * w, r = st * u + ct * w;
    const double dx = e, dy = cos(cn) + r * sin(cn), dz = sin(cn) - r * cos(cn);
    *alph = cv + atan2(dx, dy);
    *out_nick = atan2(dz, hypot(dx, dy));
  }
  *alph = fmod(*alph + 4 * pi, 2 * pi);
}

std::vector<unsigned char> render(const Camera &cam) {
  std::vector<unsigned char> rgb(static_cast<size_t>(cam.width) * cam.height * 3);
  for (int j = 0; j < cam.height; j++)
    for (int i = 0; i < cam.width; i++) {
      double sum[3] = {0, 0, 0};
      for (int sj = -1; sj <= 1; sj++)
        for (int si = -1; si <= 1; si++) {
          double a, n, c[3];
          cam.direction_of(i + si / 3.0, j + sj / 3.0, &a, &n);
          scene_colour(a, n, c);
          for (int k = 0; k < 3; k++)
            sum[k] += c[k];
        }
      for (int k = 0; k < 3; k++)
        rgb[(static_cast<size_t>(j) * cam.width + i) * 3 + k] =
            static_cast<unsigned char>(lround(sum[k] / 9));
    }
  return rgb;
}

void panorama_direction(int w, int h, double from, double to, int x, int y, double *alph,
                        double *nick) {
  const double range = deg2rad(to - from);
  const double R = w / range;
  *alph = fmod(deg2rad(from) + x * range / w + 4 * pi, 2 * pi);
  *nick = atan((h / 2 - y) / R);
}

} // namespace vt
