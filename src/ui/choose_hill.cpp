// choose_hill: the hill chooser used for the viewpoint and for Find Peak, and the hills Find
// Peak offers.

#include "choose_hill.h"

#include "Angles.h"
#include "Fl_Search_Chooser.h"
#include "Panorama.h"

#include <FL/Fl.H>

#include <cmath>
#include <cstdio>
#include <unordered_set>

void hill_line_text(const Hill *m, char *buf, int len, double distance, double bearing) {
  // Whole metres toward zero, printed from the double: no conversion to int, which a height
  // beyond the int range would make undefined. -0.5 m shows as 0m, not -0m.
  double metres = std::trunc(m->height);
  if (metres == 0.0)
    metres = 0.0;
  if (std::isnan(distance)) {
    snprintf(buf, len, "%s (%.0fm)", m->name, metres);
  } else if (std::isnan(bearing)) {
    snprintf(buf, len, "%s (%.0fm, %.1f km)", m->name, metres, distance / 1000.0);
  } else {
    static const char *const points[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    double deg = std::fmod(std::round(bearing), 360.0);
    if (deg < 0)
      deg += 360.0;
    const int point = static_cast<int>(std::fmod(std::round(deg / 45.0), 8.0));
    snprintf(buf, len, "%s (%.0fm, %.1f km, %.0f\xc2\xb0 %s)", m->name, metres, distance / 1000.0,
             deg, points[point]);
  }
}

// Shows `chooser` until the user closes it; the chosen hill, or null.
static Hill *run_chooser(Fl_Search_Chooser *chooser) {
  chooser->show();
  while (chooser->shown())
    Fl::wait();
  Hill *chosen = static_cast<Hill *>(chooser->data());
  delete chooser;
  return chosen;
}

Hill *choose_hill_in_order(const Hills *h, const char *message, const Panorama *pan) {
  Fl_Search_Chooser *chooser = new Fl_Search_Chooser(message ? message : "Choose Hill");
  for (int i = 0; i < h->get_num(); i++) {
    Hill *m = h->get(i);
    if (m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT))
      continue;
    char line[256];
    hill_line_text(m, line, sizeof(line), pan->get_real_distance(m), angles::rad2deg(m->alph));
    chooser->add(line, m->name, m);
  }
  return run_chooser(chooser);
}

Hill *choose_hill(const Hills *h, const char *message, const Panorama *distances) {
  Fl_Search_Chooser *chooser = new Fl_Search_Chooser(message ? message : "Choose Hill");
  Hills *sorted = new Hills(h);
  sorted->sort(Hills::SORT_NAME);
  for (int i = 0; i < sorted->get_num(); i++) {
    Hill *m = sorted->get(i);
    if (m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT))
      continue;
    char line[256];
    hill_line_text(m, line, sizeof(line), distances ? distances->get_real_distance(m) : NAN);
    chooser->add(line, m->name, m);
  }
  delete sorted;
  return run_chooser(chooser);
}

void find_peak_hills(Panorama *pan, Hills *out) {
  out->clear();
  const Hills *close = pan->get_close_hills();
  std::unordered_set<const Hill *> is_close;
  for (int i = 0; i < close->get_num(); i++)
    is_close.insert(close->get(i));
  const Hills *near = pan->get_hills();
  for (int i = 0; i < near->get_num(); i++) {
    Hill *m = near->get(i);
    if ((m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT)) || !m->name[0])
      continue;
    if (!(m->dist > 0 && std::isfinite(m->dist)))
      continue;
    // The same quotient as the panorama's close test; NaN fails it.
    if (is_close.count(m) || m->height / m->dist > Panorama::lowest_ratio)
      out->add(m);
  }
}

double ratio_to_show(const Hill *m) {
  const double q = m->height / m->dist;
  if (!(q > 0) || !std::isfinite(q))
    return NAN;
  // A hill is close when its quotient exceeds the ratio strictly; the product and quotient may
  // round, so step down until it does.
  double r = std::floor(q * 1000.0) / 1000.0;
  while (r > 0 && !(q > r))
    r -= 0.001;
  return r > 0 ? r : NAN;
}
