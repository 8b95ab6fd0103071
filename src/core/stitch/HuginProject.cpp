// The Hugin project writer.
//
// Notation: s the scale (focal length) in pixels, R_h = min(w, h) / 2 Hugin's unit radius in
// pixels, ρ the radius of an ideal (undistorted) point in the program's model, pixels, and
// x = ρ / R_h. The program puts the point at radius ρ · (1 + k0·q·x² + k1·q²·x⁴), q = (R_h/s)²;
// Hugin, with focal length g · s, puts it at g·ρ · P(g·x) with P(r) = a·r³ + b·r² + c·r + d.
// Equal positions need 1 + k0·q·x² + k1·q²·x⁴ = A0 + A1·x + A2·x² + A3·x³ with A0 = g·d,
// A1 = g²·c, A2 = g³·b, A3 = g⁴·a. A0 … A3 are fitted by weighted linear least squares over a
// grid on the picture (weight (R_h·x)², so that the residual is in pixels); Hugin's constraint
// d = 1 − a − b − c then fixes g as the root near 1 of g⁴ − A0·g³ − A1·g² − A2·g − A3 = 0.
// With k1 = 0 the fit is exact: A0 = 1, A2 = k0·q.
//
// Angles: Hugin's yaw grows to the right (with the bearing), pitch upward (as nick), roll as the
// program's tilt (both turn the picture's content counterclockwise for positive values, found
// by rendering with Hugin's nona against the program's stitch). Hugin's picture and panorama
// centres lie at (w/2 − 0.5, h/2 − 0.5) in pixel indices, the program's picture centre at
// (w/2, h/2): the picture centre shift d = e = 0.5 pixels (plus x0 · s across). The program's
// panorama has its horizon on row ⌊h/2⌋ and column 0 at the start bearing: the project's canvas
// is 2·⌊h/2⌋ + 1 rows high (centre row ⌊h/2⌋), cropped to h rows, and the yaw is taken from
// the bearing of the canvas centre, from + (w/2 − 0.5) · step.

#include "HuginProject.h"

#include "Angles.h"
#include "Camera.h"
#include "FileReplacement.h"
#include "Picture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;

double rad2deg(double a) { return a * 180.0 / pi; }

// Solves the 4 × 4 system m · v = r by Gaussian elimination with partial pivoting; false when
// it is singular.
bool solve4(double m[4][4], double r[4], double v[4]) {
  for (int col = 0; col < 4; col++) {
    int piv = col;
    for (int i = col + 1; i < 4; i++)
      if (std::fabs(m[i][col]) > std::fabs(m[piv][col]))
        piv = i;
    if (m[piv][col] == 0.0)
      return false;
    for (int k = 0; k < 4; k++)
      std::swap(m[col][k], m[piv][k]);
    std::swap(r[col], r[piv]);
    for (int i = col + 1; i < 4; i++) {
      const double f = m[i][col] / m[col][col];
      for (int k = col; k < 4; k++)
        m[i][k] -= f * m[col][k];
      r[i] -= f * r[col];
    }
  }
  for (int i = 3; i >= 0; i--) {
    double sum = r[i];
    for (int k = i + 1; k < 4; k++)
      sum -= m[i][k] * v[k];
    v[i] = sum / m[i][i];
  }
  return true;
}

// The ideal radius ρ (pixels) whose distorted radius is `r` (pixels): Newton's method on
// ρ · (1 + k0·(ρ/s)² + k1·(ρ/s)⁴) = r from ρ = r.
double ideal_radius(double r, double k0, double k1, double s) {
  double rho = r;
  for (int i = 0; i < 30; i++) {
    const double t = rho / s;
    const double f = rho * (1 + k0 * t * t + k1 * t * t * t * t) - r;
    const double df = 1 + 3 * k0 * t * t + 5 * k1 * t * t * t * t;
    if (df == 0.0)
      break;
    rho -= f / df;
  }
  return rho;
}

} // namespace

HuginLens hugin_lens(double k0, double k1, double scale, int width, int height) {
  HuginLens lens;
  const double Rh = std::min(width, height) / 2.0;
  const double q = (Rh / scale) * (Rh / scale);
  const int n = 33;
  // The grid's ideal radii in units of R_h, and the program's factor there.
  std::vector<double> xs;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      const double px = (i / (n - 1.0) - 0.5) * width, py = (j / (n - 1.0) - 0.5) * height;
      xs.push_back(ideal_radius(std::hypot(px, py), k0, k1, scale) / Rh);
    }
  auto ours = [&](double x) { return 1 + k0 * q * x * x + k1 * q * q * x * x * x * x; };
  double m[4][4] = {}, r[4] = {}, A[4] = {1, 0, 0, 0};
  for (double x : xs) {
    const double w = (Rh * x) * (Rh * x);
    const double phi[4] = {1, x, x * x, x * x * x};
    for (int i = 0; i < 4; i++) {
      for (int k = 0; k < 4; k++)
        m[i][k] += w * phi[i] * phi[k];
      r[i] += w * phi[i] * ours(x);
    }
  }
  if (!solve4(m, r, A)) {
    A[0] = 1;
    A[1] = A[3] = 0;
    A[2] = k0 * q;
  }
  // g: the root near 1 of g⁴ − A0·g³ − A1·g² − A2·g − A3.
  double g = A[0];
  for (int i = 0; i < 50; i++) {
    const double f = g * g * g * g - A[0] * g * g * g - A[1] * g * g - A[2] * g - A[3];
    const double df = 4 * g * g * g - 3 * A[0] * g * g - 2 * A[1] * g - A[2];
    if (df == 0.0)
      break;
    g -= f / df;
  }
  lens.focal_factor = g;
  lens.c = A[1] / (g * g);
  lens.b = A[2] / (g * g * g);
  lens.a = A[3] / (g * g * g * g);
  double sum = 0;
  for (double x : xs) {
    const double e =
        std::fabs(Rh * x * (ours(x) - (A[0] + A[1] * x + A[2] * x * x + A[3] * x * x * x)));
    lens.max_error = std::max(lens.max_error, e);
    sum += e * e;
  }
  lens.rms_error = std::sqrt(sum / xs.size());
  return lens;
}

int write_hugin_project(const char *pto, char *const *images, int num_images, int width, int height,
                        double from, double to, ProfileStore *profiles) {
  const double step = (to - from) / width;
  const double centre = from + (width / 2.0 - 0.5) * step;
  const int canvas_height = 2 * (height / 2) + 1;
  std::string text = "# Hugin project written by vardel: the panorama of its stitch\n";
  char line[2048];
  snprintf(line, sizeof(line),
           "p f1 w%d h%d v%.10g E0 R0 S0,%d,0,%d n\"TIFF_m c:LZW r:UNCROP\"\nm i0\n", width,
           canvas_height, to - from, width, height);
  text += line;
  int written = 0;
  for (int i = 0; i < num_images; i++) {
    std::unique_ptr<Picture> pic(new Picture(profiles));
    if (pic->load_image(images[i]) != 0)
      continue; // reported by the picture
    if (!pic->has_vardel_info()) {
      fprintf(stderr, "project: %s is not calibrated, left out.\n", images[i]);
      continue;
    }
    Camera cam = pic->panorama()->camera();
    cam.width = pic->width();
    cam.height_px = pic->height();
    const ViewParams &v = cam.view;
    const int w = cam.width, h = cam.height_px;
    const double s = v.scale;
    const bool cylindrical = cam.projection == Camera::PROJECTION_CYLINDRICAL;
    HuginLens lens;
    double hfov;
    if (cylindrical) {
      hfov = rad2deg(w / s);
    } else {
      lens = hugin_lens(v.k0, v.k1, s, w, h);
      hfov = rad2deg(2.0 * std::atan(w / 2.0 / (lens.focal_factor * s)));
    }
    char *real = realpath(images[i], nullptr);
    const std::string path = real ? real : images[i];
    free(real);
    snprintf(line, sizeof(line), "# %s: k0 %g, k1 %g as a, b, c within %.3f px (rms %.3f px)\n",
             path.c_str(), v.k0, v.k1, lens.max_error, lens.rms_error);
    text += line;
    if (lens.max_error > 0.5)
      fprintf(stderr, "project: the distortion of %s is converted within %.2f pixels.\n", images[i],
              lens.max_error);
    snprintf(line, sizeof(line),
             "i w%d h%d f%d v%.10g Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 r%.10g p%.10g y%.10g TrX0 "
             "TrY0 TrZ0 Tpy0 Tpp0 j0 a%.12g b%.12g c%.12g d%.10g e0.5 g0 t0 Va1 Vb0 Vc0 Vd0 "
             "Vx0 Vy0 Vm5 n\"%s\"\n",
             // The camera's angles in degrees, as the panorama's getters give them.
             w, h, cylindrical ? 1 : 0, hfov, angles::rad2deg(v.a_tilt), angles::rad2deg(v.a_nick),
             std::remainder(angles::rad2deg(v.a_direction) - centre, 360.0), lens.a, lens.b, lens.c,
             0.5 + v.x0 * s, path.c_str());
    text += line;
    written++;
  }
  if (written == 0) {
    fputs("project: No calibrated picture to write.\n", stderr);
    return 1;
  }
  FileReplacement out(pto);
  if (out.create() != 0)
    return 1;
  FILE *fp = out.stream();
  if (!fp)
    return 1;
  if (fwrite(text.data(), 1, text.size(), fp) != text.size()) {
    perror("write");
    return 1;
  }
  if (out.sync() != 0) {
    perror("write");
    return 1;
  }
  return out.commit();
}
