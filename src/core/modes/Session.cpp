// Session: the operations of the interactive mode on its picture, and the undo history. Angles
// at the setters are degrees, heights metres, as the panorama's setters take them.

#include "Session.h"

#include "TerrainView.h"

#include <cmath>
#include <cstdio>
#include <memory>

Session::Session(ProfileStore *profiles) : pic(profiles) {}

Session::~Session() { cancel_open_orientation(); }

void Session::note_terrain_height() {
  if (took_terrain_height)
    fprintf(stderr, "Height of the viewpoint taken from the terrain: %.0f m\n",
            pic.panorama()->get_view_height());
}

int Session::load_image(const char *file, size_t max_bytes) {
  // The worker of the picture shown may still be orienting it: that result is dropped.
  cancel_open_orientation();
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
  supersede_open_orientation();
  int ret = pic.panorama()->set_viewpoint(pos);
  hills_moved();
  return ret;
}

void Session::set_viewpoint(const Hill *m) {
  supersede_open_orientation();
  pic.panorama()->set_viewpoint(m);
  hills_moved();
}

// ---- view parameters ----------------------------------------------------------------------

void Session::set_direction(double a) {
  supersede_open_orientation();
  pic.panorama()->set_direction(a);
  hills_moved();
}

void Session::set_nick_angle(double a) {
  supersede_open_orientation();
  pic.panorama()->set_nick_angle(a);
  hills_moved();
}

void Session::set_tilt_angle(double a) {
  supersede_open_orientation();
  pic.panorama()->set_tilt_angle(a);
  hills_moved();
}

void Session::set_focal_length_35mm(double s) {
  supersede_open_orientation();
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
  supersede_open_orientation();
  pic.panorama()->set_view_lat(v);
  hills_moved();
}

void Session::set_view_long(double v) {
  supersede_open_orientation();
  pic.panorama()->set_view_long(v);
  hills_moved();
}

void Session::set_view_height(double v) {
  supersede_open_orientation();
  pic.panorama()->set_view_height(v);
  hills_moved();
}

void Session::set_projection(Camera::Projection_t p) {
  supersede_open_orientation();
  pic.panorama()->set_projection(p);
  hills_moved();
}

void Session::set_distortion_params(double k0, double k1, double x0) {
  supersede_open_orientation();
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

// ---- orientation as a picture opens ------------------------------------------------------

Session::OpenOrientation Session::orient_on_open(ReadyHook hook, void *data) {
  cancel_open_orientation();
  const Panorama *pan = pic.panorama();
  if (!pic.loaded() || pic.has_vardel_info() || std::isnan(pan->get_view_lat()) ||
      std::isnan(pan->get_view_long()))
    return open_state = OpenOrientation::none;
  if (!pan->get_line_of_sight().terrain())
    return open_state = OpenOrientation::no_terrain;
  // The copy is made here, on the interface's thread; the worker touches nothing else but
  // its job and the (thread-safe) elevation model.
  job.reset(new OrientJob);
  job->input = orient_input(pic);
  OrientJob *j = job.get();
  j->worker = std::thread([j, hook, data] {
    j->result = orient(j->input, OrientOptions(), &j->cancel);
    j->done.store(true, std::memory_order_release);
    hook(data);
  });
  return open_state = OpenOrientation::running;
}

Session::OpenOrientation Session::take_open_orientation() {
  if (!job || !job->done.load(std::memory_order_acquire))
    return open_state;
  if (job->worker.joinable()) // wait_open_orientation may have joined it
    job->worker.join();
  if (job->cancel.load()) { // the user set the camera meanwhile: that stays
    job.reset();
    return open_state;
  }
  open_result = std::move(job->result);
  job.reset();
  if (open_result.ok) {
    apply_orientation(&pic, open_result);
    hills_moved();
    open_state = OpenOrientation::oriented;
  } else {
    open_state = OpenOrientation::not_confident;
  }
  return open_state;
}

Session::OpenOrientation Session::wait_open_orientation() {
  if (job && job->worker.joinable()) {
    job->worker.join();
    // Joined: done is set and the result written.
  }
  return take_open_orientation();
}

void Session::supersede_open_orientation() {
  // The worker stops at its next step and its result is dropped when it arrives; it is not
  // waited for here, so a turn of the dial never waits for a terrain's horizon.
  if (job && open_state == OpenOrientation::running) {
    job->cancel.store(true);
    open_state = OpenOrientation::none;
  }
}

void Session::cancel_open_orientation() {
  if (job) {
    job->cancel.store(true);
    if (job->worker.joinable())
      job->worker.join();
    job.reset();
  }
  open_state = OpenOrientation::none;
}

std::string Session::open_orientation_note() const {
  switch (open_state) {
  case OpenOrientation::no_terrain:
    return "Turn the dial to the view, or load a terrain and press Orient.";
  case OpenOrientation::running: return "Orienting from the skyline…";
  case OpenOrientation::oriented: {
    const OrientResult &r = open_result;
    char text[200];
    snprintf(text, sizeof(text),
             "Oriented from the skyline: direction %.2f, nick %.2f, tilt %.2f degrees, focal "
             "length %.1f mm, confidence %.2f.",
             r.direction, r.nick, r.tilt, r.focal35, r.confidence);
    return text;
  }
  case OpenOrientation::not_confident:
    return "Not oriented: " + open_result.reason +
           ". Turn the dial to the view and drag two peaks onto their summits.";
  case OpenOrientation::none: break;
  }
  return std::string();
}

// ---- accepting the skyline's peaks --------------------------------------------------------

Session::Accepted Session::accept_skyline_peaks(const PhotoSkyline &sky,
                                                const SkylineTipRule &rule) {
  Accepted out;
  for (const SkylineTip &t : sure_skyline_peaks(&pic, sky, rule)) {
    Hill *m = t.hill;
    if (pic.is_known(m))
      continue;
    pic.make_known(m);
    // The column stays the projected one: the match has fitted the skyline's shape across,
    // and the tip's own column is no surer than that; its height is the tip's.
    m->placed_x = m->x;
    m->placed_y = t.y;
    m->placed_by_camera = false;
    m->label_y = 0;
    out.accepted.push_back(m->name ? m->name : "");
  }
  if (out.accepted.empty())
    return out;
  out.calibrated = pic.calibrate();
  // One misidentified hill at a time: the first the report names stands out the most, and
  // without it the others may agree again.
  while (out.calibrated == 0) {
    const std::vector<std::string> &bad = pic.panorama()->get_calibration_report().misidentified;
    Hill *drop = nullptr;
    const Hills *known = pic.known();
    for (int i = 0; i < known->get_num() && !bad.empty() && !drop; i++)
      if (known->get(i)->name && bad.front() == known->get(i)->name)
        drop = known->get(i);
    if (!drop)
      break;
    drop->placed_x = drop->placed_y = NAN;
    pic.make_unknown(drop);
    out.removed.push_back(bad.front());
    out.calibrated = pic.calibrate();
  }
  hills_moved();
  return out;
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
