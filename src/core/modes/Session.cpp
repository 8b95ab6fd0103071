// Session: the operations of the interactive mode on its picture, and the undo history. Angles
// at the setters are degrees, heights metres, as the panorama's setters take them.

#include "Session.h"

#include "TerrainView.h"

#include <cmath>
#include <cstdio>
#include <memory>

Session::Session(ProfileStore *profiles) : pic(profiles) {}

void Session::note_terrain_height() {
  if (took_terrain_height)
    fprintf(stderr, "Height of the viewpoint taken from the terrain: %.0f m\n",
            pic.panorama()->get_view_height());
}

int Session::load_image(const char *file, size_t max_bytes) {
  if (pic.load_image(file, max_bytes) != 0)
    return 1;
  took_terrain_height = stand_on_terrain(pic.panorama());
  note_terrain_height();
  restart_history();
  if (listener)
    listener->picture_loaded();
  return 0;
}

void Session::restart_history() {
  if (pic.loaded())
    edits.reset(PictureState::of(pic));
}

// ---- data, track and viewpoint ------------------------------------------------------------

int Session::load_data(const char *file) {
  int ret = pic.load_data(file);
  hills_moved();
  return ret;
}

int Session::load_track(const char *file, std::string *why) {
  if (listener)
    listener->track_replacing();
  int ret = pic.load_track(file, why);
  if (listener)
    listener->redraw_needed();
  return ret;
}

int Session::load_terrain(const char *file) {
  std::shared_ptr<const ElevationModel> t = ::load_terrain(file);
  if (!t)
    return 1;
  took_terrain_height = pic.set_terrain(t);
  note_terrain_height();
  hills_moved();
  return 0;
}

int Session::set_viewpoint(const char *pos) {
  int ret = pic.panorama()->set_viewpoint(pos);
  hills_moved();
  return ret;
}

void Session::set_viewpoint(const Hill *m) {
  pic.panorama()->set_viewpoint(m);
  hills_moved();
}

// ---- view parameters ----------------------------------------------------------------------

void Session::set_direction(double a) {
  pic.panorama()->set_direction(a);
  hills_moved();
}

void Session::set_nick_angle(double a) {
  pic.panorama()->set_nick_angle(a);
  hills_moved();
}

void Session::set_tilt_angle(double a) {
  pic.panorama()->set_tilt_angle(a);
  hills_moved();
}

void Session::set_focal_length_35mm(double s) {
  if (!pic.loaded())
    return;
  pic.set_focal_length_35mm(s);
  hills_moved();
}

void Session::set_height_dist_ratio(double r) {
  pic.panorama()->set_height_dist_ratio(r);
  hills_moved();
}

void Session::set_view_lat(double v) {
  pic.panorama()->set_view_lat(v);
  hills_moved();
}

void Session::set_view_long(double v) {
  pic.panorama()->set_view_long(v);
  hills_moved();
}

void Session::set_view_height(double v) {
  pic.panorama()->set_view_height(v);
  hills_moved();
}

void Session::set_projection(Camera::Projection_t p) {
  pic.panorama()->set_projection(p);
  hills_moved();
}

void Session::set_distortion_params(double k0, double k1, double x0) {
  pic.panorama()->set_distortion_params(k0, k1, x0);
  if (listener)
    listener->redraw_needed();
}

// ---- fits ---------------------------------------------------------------------------------

int Session::calibrate() {
  int ret = pic.calibrate();
  hills_moved();
  return ret;
}

OrientResult Session::orient_from_skyline() {
  // The focal length counts as known from the record or EXIF; else it is searched.
  const double f35 = pic.metadata().focal_length_35mm();
  const bool focal_known = pic.has_vardel_info() || (std::isfinite(f35) && f35 > 0);
  const OrientResult r = orient(&pic, focal_known);
  if (r.ok)
    apply_orientation(&pic, r);
  return r;
}

// ---- history ------------------------------------------------------------------------------

void Session::record(const std::string &merge_key, const std::string &report, bool report_failed) {
  if (!pic.loaded())
    return;
  // The report panel's text goes with the state, for undo and redo to show again.
  PictureState now = PictureState::of(pic);
  now.report = report;
  now.report_failed = report_failed;
  edits.record(now, merge_key);
}

const PictureState *Session::step(bool undo, std::string *changes) {
  const PictureState before = PictureState::of(pic);
  const PictureState *s = undo ? edits.undo() : edits.redo();
  if (!s)
    return nullptr;
  s->apply_to(pic);
  hills_moved();
  if (changes)
    *changes = undo ? before.changes_from(*s) : s->changes_from(before);
  return s;
}
