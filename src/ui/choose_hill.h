// choose_hill: lets the user pick one hill of a list in a Fl_Search_Chooser.

#ifndef VARDEL_CHOOSE_HILL_H
#define VARDEL_CHOOSE_HILL_H

#include "Hill.h"

/// Shows a chooser titled `message` ("Choose Hill" when null) listing the hills of `h` sorted
/// by name as "<name> (<height, whole metres truncated>m)", leaving out duplicates and track
/// points, and waits until the user closes it. Returns the chosen hill, which belongs to the
/// caller's list, or null when the user cancelled or chose no line. `h` keeps its order.
Hill *choose_hill(const Hills *h, const char *message);

/// The chooser's line text for `m` into `buf` of `len` bytes: "<name> (<height>m)", the height
/// truncated toward zero ("nan" when it is no number), cut short to fit.
void hill_line_text(const Hill *m, char *buf, int len);

#endif
