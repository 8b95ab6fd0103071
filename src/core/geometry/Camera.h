// Camera: everything that says where one picture was taken and how it maps directions to pixels,
// as one copyable value: viewpoint, view parameters, projection model and picture size.

#ifndef VARDEL_CAMERA_H
#define VARDEL_CAMERA_H

/// The view parameters of one picture: the part of the camera the calibration fits and the
/// parameter record stores. A plain aggregate (the field order is that of existing aggregate
/// initialisers: direction, scale, nick, tilt, k0, k1, x0). Angles are radians, marked by the
/// code's prefix `a_`; the public interfaces of core that take them one by one take degrees.
struct ViewParams {
  /// Direction: bearing of the picture centre, radians from north toward growing longitude
  /// (clockwise seen from above). Kept as set or fitted, not folded into [0, 2π).
  double a_direction;
  /// Scale: the focal length in pixels, picture pixels per unit of normalised coordinates
  /// (rectilinear); pixels per radian of bearing (cylindrical).
  double scale;
  /// Nick: pitch of the viewing axis, radians above the viewpoint's horizontal plane, up positive.
  double a_nick;
  /// Tilt: roll of the picture about the viewing axis, radians: positive raises the horizon
  /// toward the right of the picture (its content turns counterclockwise on the screen).
  double a_tilt;
  double k0; ///< radial distortion coefficient of r² (rectilinear only)
  double k1; ///< radial distortion coefficient of r⁴ (rectilinear only)
  double x0; ///< horizontal shift before distortion, in units of the focal length (rectilinear)
};

/// One picture's camera. Copy it whole; each part is described at its field.
struct Camera {
  /// Projection types, stored as a plain int (also in the picture's parameter record).
  // The underlying type is fixed to int so that any stored int (a record may hold another
  // value) is a valid Projection_t and can be checked, rather than being undefined.
  typedef enum : int { PROJECTION_RECTILINEAR = 0, PROJECTION_CYLINDRICAL = 1 } Projection_t;

  double lat = 0.0;    ///< viewpoint latitude, degrees, north positive
  double lon = 0.0;    ///< viewpoint longitude, degrees, east positive
  double height = 0.0; ///< viewpoint height, metres above sea level
  /// Direction, nick, tilt (radians), scale (pixels), distortion k0, k1, x0. Radians, as the
  /// panorama holds and the fit writes them: a round trip through degrees would change their
  /// last bits, and with them the labels, the record and the stitch.
  ViewParams view{0.0, 3500.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  Projection_t projection = PROJECTION_RECTILINEAR;
  int width = 0;     ///< picture width, pixels (0: not known)
  int height_px = 0; ///< picture height, pixels (0: not known)
};

#endif
