// ProjectionRectilinear_funcs: the formulas of the rectilinear (pinhole) model, its forward
// mapping and the analytic partial derivatives by the seven view parameters.

#ifndef VARDEL_PROJECTIONRECTILINEAR_FUNCS_H
#define VARDEL_PROJECTIONRECTILINEAR_FUNCS_H

/// Pure functions of their nine arguments: the view parameters c_view (bearing of the picture
/// centre, from north toward growing longitude), c_nick (pitch above the horizontal plane, up
/// positive), c_tilt (roll: positive raises the horizon toward the right), all radians; scale
/// (focal length, pixels); k0, k1 (radial distortion of r², r⁴); x0 (horizontal shift, units
/// of the focal length); then the target direction m_view (bearing, radians from north toward
/// growing longitude) and m_nick (elevation, radians, up positive). mac_x, mac_y return pixels
/// from the picture centre, x right, y down; mac_x_d<p> is ∂mac_x/∂p in pixels per unit of p,
/// with dc_view, dc_nick, dc_tilt, dscale, dk0, dk1, dx0 naming p. A direction perpendicular to
/// the viewing axis gives infinite or NaN results; one behind the camera a mirrored position.
namespace rectilinear {

double mac_x(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
             double x0, double m_view, double m_nick);
double mac_y(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
             double x0, double m_view, double m_nick);

/// mac_x and mac_y of the same arguments in one evaluation, bit for bit theirs.
void mac_xy(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
            double x0, double m_view, double m_nick, double *x, double *y);

double mac_x_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick);
double mac_x_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick);
double mac_x_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick);
double mac_x_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                    double x0, double m_view, double m_nick);
double mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick);
double mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick);
double mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick);

double mac_y_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick);
double mac_y_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick);
double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick);
double mac_y_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                    double x0, double m_view, double m_nick);
double mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick);
double mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick);
double mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick);

} // namespace rectilinear

#endif
