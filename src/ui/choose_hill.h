// choose_hill: lets the user pick one hill of a list in a Fl_Search_Chooser; the hills Find Peak
// offers.

#ifndef VARDEL_CHOOSE_HILL_H
#define VARDEL_CHOOSE_HILL_H

#include "Hill.h"

class Panorama;

/// Shows a chooser titled `message` ("Choose Hill" when null) listing the hills of `h` sorted
/// by name as "<name> (<height, whole metres truncated>m)", with ", <distance> km" after the
/// height when `distances` is given (Panorama::get_real_distance from its viewpoint), leaving
/// out duplicates and track points; typing filters by the hills' names (Fl_Search_Chooser). It
/// waits until the user closes it. Returns the chosen hill, which belongs to the caller's
/// list, or null when the user cancelled or chose no line. `h` keeps its order.
Hill *choose_hill(const Hills *h, const char *message, const Panorama *distances = nullptr);
/// Find Peak's chooser: as choose_hill, but the hills in the order of `h` (nearest the pointed
/// direction first, Panorama::sort_by_angle_from) and each line with the hill's distance and
/// its direction from the viewpoint, "<name> (<height>m, <km> km, <bearing>° <compass point>)".
Hill *choose_hill_in_order(const Hills *h, const char *message, const Panorama *pan);

/// The chooser's line text for `m` into `buf` of `len` bytes: "<name> (<height>m)", the height
/// truncated toward zero ("nan" when it is no number), or "<name> (<height>m, <km> km)" when
/// `distance` (metres) is a number, the kilometres with one decimal; with `bearing` (degrees
/// from north toward east) a number too, ", <whole degrees>° <point>" follows the distance, the
/// point one of N, NE, E, SE, S, SW, W, NW. Cut short to fit.
void hill_line_text(const Hill *m, char *buf, int len, double distance = NAN, double bearing = NAN);

/// The hills Find Peak offers, into `out` (emptied first), in the complete list's order: every
/// named hill near the viewpoint (Panorama::get_hills) that is close now or that the
/// visibility control can make close (height / horizontal distance above
/// Panorama::lowest_ratio), leaving out duplicates, track points and hills without a positive
/// finite distance (the viewpoint's own hill). The hills belong to the panorama.
void find_peak_hills(Panorama *pan, Hills *out);

/// The visibility ratio to set so that `m`, a hill of the complete list, becomes close: the
/// largest multiple of 0.001 (the control's step) below its height / horizontal distance. NaN
/// when there is no such positive ratio.
double ratio_to_show(const Hill *m);

#endif
