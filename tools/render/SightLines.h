// SightLines: the geometry of looking out from the viewpoint: points of the ground under the
// vertical plane of a bearing, and the elevation angle and straight-line distance under which
// the program sees a point of the ground.

#ifndef VARDEL_RENDER_SIGHTLINES_H
#define VARDEL_RENDER_SIGHTLINES_H

#include "Geodesy.h"

/// The viewpoint and the sight lines leaving it. Angles in radians; a bearing is measured from
/// north toward east in the viewpoint's local frame; an elevation angle is positive upward.
/// Heights in metres above sea level (the WGS-84 ellipsoid). The ground of a bearing α is
/// followed along the circle of the Gaussian radius R at the viewpoint in the vertical plane
/// of α, centred R below the viewpoint's foot; θ is the angle at that centre (so the
/// horizontal distance of the circle's point is R sin θ). Every point of that circle has the
/// program's bearing α; the ground point shown is the foot of the ellipsoid normal through it
/// (a point h above that foot, on the normal, leans out of the plane: its bearing is off by at
/// most e² h / (2R), 5e-6 rad at 9000 m).
/// Elevation angles and distances are the program's (Geodesy) for the ground point's own
/// latitude, longitude and height.
class SightLines {
public:
  /// The viewpoint: latitude `phi`, longitude `lam` (radians) and height `height` (metres).
  SightLines(double phi, double lam, double height);

  /// The vertical plane of one bearing: the viewpoint's foot (ECEF, metres), the unit
  /// horizontal vector toward the bearing and the up unit vector.
  struct Ray {
    double fx, fy, fz;
    double dx, dy, dz;
    double ux, uy, uz;
  };
  Ray ray(double alph) const;
  /// Latitude and longitude of the ground under the circle's point at angle θ along `r`,
  /// given cos θ, sin θ.
  void point(const Ray &r, double cos_t, double sin_t, double *phi, double *lam) const;
  /// The angle θ at which the sight line of the point's bearing passes over the point at
  /// latitude `phi`, longitude `lam` (on the ellipsoid).
  double theta_of(double phi, double lam) const;
  /// Elevation angle, radians, of the point at `phi`, `lam`, height `h`: geodesy's, with
  /// refraction.
  double elevation(double phi, double lam, double h) const;
  /// Straight-line distance, metres, from the camera to the point at `phi`, `lam`, `h`.
  double distance(double phi, double lam, double h) const;
  /// The elevation angle under which ground at angle θ (cos θ, sin θ) and height at most `h`
  /// can at most be seen in any bearing: an upper bound for elevation() of such points.
  double elevation_bound(double cos_t, double sin_t, double h) const;

  double view_phi() const { return phi_v; }
  double view_lam() const { return lam_v; }
  double view_height() const { return h_v; }
  /// Metres of ground per radian of θ: the Gaussian radius R at the viewpoint.
  double metres_per_radian() const { return r_v; }

private:
  double phi_v, lam_v, h_v;
  double r_v;           ///< R, metres
  geodesy::Frame frame; ///< the viewpoint's local frame
  geodesy::Vector foot; ///< ECEF of the viewpoint's foot (height 0)
};

#endif
