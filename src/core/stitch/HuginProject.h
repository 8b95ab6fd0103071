// HuginProject: a Hugin project (.pto) of calibrated pictures, so that Hugin's stitcher renders
// the panorama the program's own stitch makes, and the conversion of the lens distortion to
// Hugin's radial polynomial.

#ifndef VARDEL_HUGINPROJECT_H
#define VARDEL_HUGINPROJECT_H

#include "ProfileStore.h"

/// Hugin's radial distortion of one rectilinear picture, fitted to the program's model.
/// Hugin maps the radius r of an ideal point, in units of half the picture's smaller side, to
/// the radius r · (a·r³ + b·r² + c·r + d) in the picture, d = 1 − a − b − c, with its focal
/// length `focal_factor` · scale; the program maps ρ (pixels) to ρ · (1 + k0·(ρ/s)² + k1·(ρ/s)⁴).
/// `max_error`, `rms_error`: the distance between the two pictures' positions of the same
/// direction, pixels, largest and root mean square over a 33 × 33 grid on the picture. 0 (to
/// rounding) when k1 = 0: k0 is Hugin's b with d and the focal length scaled.
struct HuginLens {
  double a = 0, b = 0, c = 0;
  double focal_factor = 1;
  double max_error = 0, rms_error = 0;
};

/// The HuginLens nearest, by least squares over the picture, to k0 and k1 of a rectilinear
/// picture of `width` × `height` pixels with focal length `scale` pixels.
HuginLens hugin_lens(double k0, double k1, double scale, int width, int height);

/// Writes a Hugin project of the `num_images` pictures `images` (distortion profiles from
/// `profiles`, may be null) to `pto`: a cylindrical panorama of `width` × `height` pixels over
/// the bearings from … to (degrees), as the program's stitch makes it (column x at bearing
/// from + x · (to − from) / width, row y at elevation atan((⌊height/2⌋ − y) / R), R = width /
/// range in pixels per radian), the pictures in command-line order with yaw = direction minus
/// the bearing of the panorama's centre, pitch = nick, roll = tilt, the field of view from the
/// scale and the distortion from hugin_lens (its error as a comment line per picture, and on
/// standard error when it exceeds half a pixel). The project names the pictures by absolute
/// path. Pictures that do not load or carry no calibration are reported and left out. Returns
/// 0, or 1 when no picture is left or the file could not be written (nothing is then
/// replaced).
int write_hugin_project(const char *pto, char *const *images, int num_images, int width, int height,
                        double from, double to, ProfileStore *profiles);

#endif
