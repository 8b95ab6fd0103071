// SightLines: the geometry of looking out from the viewpoint: points along the great circle of
// a bearing, and the elevation angle and straight-line distance under which the program sees
// a point of the ground.

#ifndef VARDEL_RENDER_SIGHTLINES_H
#define VARDEL_RENDER_SIGHTLINES_H

class Panorama;

/// The viewpoint and the sight lines leaving it. Angles in radians; a bearing is measured from
/// north toward growing longitude; an elevation angle is positive upward; an angular distance
/// is the central angle on the unit sphere, as the program measures the distance of a hill.
/// Heights in metres above sea level. The elevation angle is the program's (Geodesy): the earth
/// radius of the WGS-84 meridian ellipse at each latitude, the law of cosines through the
/// earth's centre, and the refraction of the air at the viewpoint's height.
class SightLines {
public:
  /// The viewpoint of `pano` (which must outlive this object); its latitude `phi`, longitude
  /// `lam` (radians) and height `height` (metres) as set on the panorama.
  SightLines(const Panorama &pano, double phi, double lam, double height);

  /// The great circle of one bearing: the viewpoint's unit vector p and the unit tangent t
  /// toward the bearing, in the earth-centred frame (z to the north pole, x to longitude 0).
  struct Ray {
    double px, py, pz;
    double tx, ty, tz;
  };
  Ray ray(double alph) const;
  /// Latitude and longitude of the point at angular distance d along `r`, given cos d, sin d.
  void point(const Ray &r, double cos_d, double sin_d, double *phi, double *lam) const;
  /// Elevation angle of the point at angular distance d (cos d, sin d), latitude `phi` and
  /// height `h`: atan((r2 cos d − r1) / (r2 sin d)) − ρ, with r1 = R(φv) + hv, r2 = R(φ) + h
  /// and the refraction ρ proportional to the straight-line distance.
  double elevation(double cos_d, double sin_d, double phi, double h) const;
  /// Straight-line distance, metres, from the camera to the point at angular distance d
  /// (cos d), latitude `phi`, height `h`.
  double distance(double cos_d, double phi, double h) const;
  /// The elevation angle under which a point at angular distance d (cos d, sin d) and height
  /// `h` can at most be seen at any latitude: an upper bound for elevation().
  double elevation_bound(double cos_d, double sin_d, double h) const;
  /// Earth radius, metres, at latitude `phi` (radians): the program's (through `pano`).
  double earth_radius(double phi) const;

  double view_phi() const { return phi_v; }
  double view_lam() const { return lam_v; }
  double view_height() const { return h_v; }
  /// Metres of ground per radian of angular distance at the viewpoint: R(φv).
  double metres_per_radian() const { return r_v; }

private:
  const Panorama &pano;
  double phi_v, lam_v, h_v;
  double r_v;   ///< R(φv), metres
  double r1;    ///< R(φv) + hv, metres
  double k_ref; ///< refraction per metre of straight-line distance, radians (negative)
  double vx, vy, vz, nx, ny, nz, ex, ey; ///< viewpoint, north and east unit vectors
};

#endif
