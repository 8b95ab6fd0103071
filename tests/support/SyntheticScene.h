// A synthetic landscape seen from one point, defined analytically by direction, and cameras that
// photograph it: pictures with a known calibration for the stitching tests and benchmarks. It
// uses no part of the program: the camera models are inverted here from their definitions.

#ifndef VARDEL_SYNTHETIC_SCENE_H
#define VARDEL_SYNTHETIC_SCENE_H

#include <string>
#include <vector>

namespace vt {

/// Colour of the scene in the direction with bearing `alph` and elevation `nick` (radians;
/// bearing from north toward growing longitude, elevation up positive), each component 0 … 255.
/// A ridge line of a few degrees' height with sky above (a smooth gradient) and textured slopes
/// below, blended over about 0.1°. The finest texture has a period of 0.5° of bearing, so a
/// picture or panorama of 15 or more pixels per degree samples it without aliasing.
void scene_colour(double alph, double nick, double rgb[3]);

/// A camera of the program's two models, with its view parameters as stored in a picture's
/// record: bearing of the centre, nick (pitch, up positive) and tilt (roll), all in degrees,
/// and the scale in pixels (per unit of tangent, rectilinear; per radian of bearing,
/// cylindrical). No lens distortion.
struct Camera {
  int projection = 0; ///< 0 rectilinear, 1 cylindrical
  int width = 0, height = 0;
  double direction = 0, nick = 0, tilt = 0; ///< degrees
  double scale = 1000;                      ///< pixels
  /// The focal length for 35 mm film that gives this scale: scale · 35 / width, millimetres.
  double focal_length_35mm() const { return scale * 35.0 / width; }
  /// The parameter record for the picture's comment, camera at 47° N 11° E, 2000 m.
  std::string record() const;
  /// The direction (radians) that the picture point (px, py) shows, pixels from the top left
  /// with pixel centres at whole numbers and the picture centre at (width / 2, height / 2)
  /// exactly (a half pixel for an odd size).
  void direction_of(double px, double py, double *alph, double *nick) const;
};

/// Renders the scene as the camera sees it, each pixel the mean of 3 × 3 point samples across
/// it (the light a sensor pixel collects): width × height × 3 bytes, rows top to bottom.
std::vector<unsigned char> render(const Camera &cam);

/// The direction of panorama pixel (x, y) for a panorama of w × h pixels over the bearings
/// from … to (degrees): bearing from + x · (to − from) / w, elevation atan((h/2 − y) / R) with
/// R = w / (to − from in radians) and h/2 rounded towards zero. Radians.
void panorama_direction(int w, int h, double from, double to, int x, int y, double *alph,
                        double *nick);

} // namespace vt

#endif
