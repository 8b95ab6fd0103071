// choose_hill: the hill chooser used for the viewpoint and for Find Peak.

#include "choose_hill.h"

#include "Fl_Search_Chooser.h"

#include <FL/Fl.H>

#include <cmath>
#include <cstdio>

void hill_line_text(const Hill *m, char *buf, int len) {
  // Whole metres toward zero, printed from the double: no conversion to int, which a height
  // beyond the int range would make undefined. -0.5 m shows as 0m, not -0m.
  double metres = std::trunc(m->height);
  if (metres == 0.0)
    metres = 0.0;
  snprintf(buf, len, "%s (%.0fm)", m->name, metres);
}

Hill *choose_hill(const Hills *h, const char *message) {
  Fl_Search_Chooser *chooser = new Fl_Search_Chooser(message ? message : "Choose Hill");
  Hills *sorted = new Hills(h);
  sorted->sort(Hills::SORT_NAME);
  for (int i = 0; i < sorted->get_num(); i++) {
    Hill *m = sorted->get(i);
    if (m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT))
      continue;
    char line[256];
    hill_line_text(m, line, sizeof(line));
    chooser->add(line, m);
  }
  delete sorted;

  chooser->show();
  while (chooser->shown())
    Fl::wait();
  Hill *chosen = static_cast<Hill *>(chooser->data());
  delete chooser;
  return chosen;
}
