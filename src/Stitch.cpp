// The stitcher: the direction grid of the cylindrical panorama and the first-picture-wins
// lookup of each direction.
//
// Notation: start, range in radians; step = range / w radians per column; R = w / range pixels
// per radian; column x has the bearing α = start + x · step, row y the elevation
// ε = atan((h/2 − y) / R) with h/2 = ⌊h / 2⌋. Colours are on the scale 0 … 65025.

#include "Stitch.h"

#include <FL/Fl_Group.H>

#include <cmath>
#include <cstdio>

Stitch::Stitch() : views(), num_pics(0), merged_image(nullptr) {}

Stitch::~Stitch() {
  for (int i = 0; i < max_pics && views[i]; i++)
    delete views[i];
}

int Stitch::load_image(const char *file) {
  int slot = 0;
  while (slot < max_pics && views[slot])
    slot++;
  if (slot == max_pics)
    return 0;
  // The view belongs to no window, whatever group is being built at the moment.
  Fl_Group *current = Fl_Group::current();
  Fl_Group::current(nullptr);
  VardelWidget *view = new VardelWidget(0, 0, 800, 600);
  Fl_Group::current(current);
  if (view->load_image(file) != 0) {
    delete view;
    return 0;
  }
  // An undecodable or missing file leaves an empty picture, which covers no direction.
  if (!view->img || view->img->w() <= 0 || view->img->h() <= 0)
    fprintf(stderr, "Could not load image %s\n", file);
  views[slot] = view;
  num_pics++;
  return 0;
}

OutputImage *Stitch::set_output(OutputImage *img) {
  OutputImage *old = merged_image;
  merged_image = img;
  return old;
}

namespace {

inline int clamp_component(int c) {
  return c < 0 ? 0 : (c > OutputImage::max_component ? OutputImage::max_component : c);
}

} // namespace

int Stitch::resample(ScanImage::mode_t m, int w, int h, double view_start, double view_end) {
  const double deg2rad = 2.0 * asin(1.0) / 180.0;
  const double start = view_start * deg2rad;
  const double range = view_end * deg2rad - start;
  if (w <= 0 || h <= 0 || !std::isfinite(start) || !std::isfinite(range) || range == 0.0)
    return 1;
  const double step = range / w;
  const double R = w / range;

  // A sink that cannot be initialised is dropped for good; the panorama would go nowhere, so it
  // is not computed either.
  if (merged_image && merged_image->init(w, h) != 0) {
    merged_image = nullptr;
    return 1;
  }
  int failed = 0;
  for (int y = 0; y < h; y++) {
    const double a_nick = atan((h / 2 - y) / R);
    for (int x = 0; x < w; x++) {
      const double a_alph = start + x * step;
      int r, g, b;
      for (int i = 0; i < num_pics; i++) {
        if (views[i]->get_pixel(m, a_alph, a_nick, &r, &g, &b) == 0) {
          if (merged_image)
            merged_image->set_pixel(x, clamp_component(r), clamp_component(g),
                                    clamp_component(b));
          break;
        }
      }
    }
    // A row the sink refuses means that its output failed (it writes nothing more): finish it
    // now rather than computing the rest of the panorama for nothing.
    if (merged_image && merged_image->next_line() != 0)
      break;
  }
  if (merged_image && merged_image->done() != 0)
    failed = 1;
  return failed;
}
