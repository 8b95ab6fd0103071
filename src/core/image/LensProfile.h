// LensProfile: lens distortion from the lens database (lensfun) for a picture that brings none,
// converted into the radial distortion k0, k1 of the program's rectilinear model.

#ifndef VARDEL_LENSPROFILE_H
#define VARDEL_LENSPROFILE_H

#include <string>

/// The database's distortion models. With r_u, r_d the undistorted and distorted radius in the
/// database's normalised unit (half the shorter side of the calibration sensor):
///   poly3:  r_d = r_u · (1 − k + k · r_u²)                         terms {k}
///   poly5:  r_d = r_u · (1 + k1 · r_u² + k2 · r_u⁴)                terms {k1, k2}
///   ptlens: r_d = r_u · (a · r_u³ + b · r_u² + c · r_u + 1 − a − b − c)   terms {a, b, c}
enum class LensModel { poly3, poly5, ptlens };

/// Where the picture plane is: the frame and the focal length of the picture being converted.
struct LensFrame {
  double s;      ///< r_u per unit of the tangent plane: focal length / normalised unit (both mm)
  double half_w; ///< half the picture width on the tangent plane (units of the focal length)
  double half_h; ///< half the picture height on the tangent plane
  double f_px;   ///< focal length in pixels, for the error in pixels
};

/// The program's distortion for one lens at one focal length.
struct LensDistortion {
  double k0 = 0.0, k1 = 0.0; ///< of D = 1 + k0 · r² + k1 · r⁴, r on the tangent plane
  bool exact = false;        ///< the database's model is one of D's (poly3, poly5)
  double max_error_px = 0.0; ///< largest difference of the fitted model over the frame, pixels
  double rms_error_px = 0.0; ///< root mean square of that difference over the frame, pixels
  std::string description;   ///< "<camera>, <lens> at <f> mm (<how converted>)"
};

/// Converts a database model into k0, k1. On the tangent plane (r = distance from the picture
/// centre in units of the focal length) the database says that the direction at r appears at
/// f_px · r · P(s · r) pixels from the centre, P(r_u) = r_d / r_u above; the program's model
/// puts it at scale · r · D(r). poly5 converts exactly (k0 = k1 · s², k1 = k2 · s⁴, scale =
/// f_px), poly3 exactly as well (k0 = k · s² / (1 − k), k1 = 0, scale = (1 − k) · f_px: the
/// scale the calibration fits); ptlens has a term in r² · P that D lacks and is fitted by
/// linear least squares of the pixel positions over a grid of the whole frame, with a free
/// scale factor, and the remaining error is stated. 0; 1 when the terms or the frame are no
/// finite numbers or the fit has no solution.
int convert_lens_distortion(LensModel model, const double terms[3], const LensFrame &frame,
                            LensDistortion *out);

/// Looks up the picture `file`'s camera (EXIF `make`, `model`) and lens (EXIF LensModel of the
/// file; without it, only a camera whose mount has a single lens, as compact cameras do) in
/// the lens database at `focal_mm` (the EXIF focal length, millimetres), and converts the
/// rectilinear lens's distortion for a picture of `width` × `height` pixels. The database is
/// loaded once per process, on the first call that has a make and model. 0 with *out set; 1
/// when anything is unknown, ambiguous or not rectilinear (nothing is printed).
int lens_database_distortion(const char *file, const char *make, const char *model, double focal_mm,
                             int width, int height, LensDistortion *out);

#endif
