// The line-of-sight test through the horizon, the skyline in picture coordinates and the
// height of an eye on the ground.
//
// Notation: for a hill at bearing α, horizontal distance s (metres) and elevation angle ε
// (radians, Geodesy's, with refraction), the terrain hides it when
//   H(α, s − c) > ε + t / s,
// H the horizon's highest elevation angle over the rings ending before s − c, c the target
// clearance and t the tolerance in metres (t / s the angle it subtends at the hill).

#include "LineOfSight.h"

#include "Panorama.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
// Prints, once per model, why a read of it failed or was refused; true when it did now.
bool report_read_problem(const ElevationModel &model) {
  const std::string why = model.take_read_problem();
  if (why.empty())
    return false;
  fprintf(stderr, "Terrain %s: %s.\n", model.path().c_str(), why.c_str());
  return true;
}
} // namespace

double ground_eye_height(const ElevationModel *model, double phi, double lam) {
  if (!model)
    return NAN;
  const double h = model->height(phi, lam) + 2.0;
  report_read_problem(*model);
  return h;
}

// The worker: one thread that computes the latest requested horizon and keeps the result
// until it is taken, first without its silhouette (the hills' part, as soon as it is there),
// then with it. Requests are numbered; a newer one sets `cancel`, which the computation reads
// every row, so a superseded horizon stops within a row of the model.
struct LineOfSight::Worker {
  std::mutex lock;
  std::condition_variable wake; ///< a request, or the end
  std::condition_variable done; ///< a result stored
  bool quit = false;
  unsigned long asked = 0;  ///< number of the latest request (0: none)
  unsigned long result = 0; ///< number of the request whose horizon `hz` holds (0: none)
  bool complete = false;    ///< `hz` has its silhouette
  bool fresh = false;       ///< `hz` is not yet taken
  std::shared_ptr<const ElevationModel> model; ///< of the latest request; null: nothing to do
  geodesy::Position eye{0, 0, 0};
  Horizon hz;
  std::atomic<bool> cancel{false};
  ReadyHook hook = nullptr;
  void *hook_data = nullptr;
  std::thread thread; ///< started last, joined first

  void run() {
    std::unique_lock<std::mutex> hold(lock);
    unsigned long started = 0;
    // With the lock held: `h` as the result of request `started` unless it was superseded.
    auto publish = [&](Horizon &&h, bool with_silhouette) {
      if (cancel.load() || started != asked)
        return;
      hz = std::move(h);
      result = started;
      complete = with_silhouette;
      fresh = true;
      done.notify_all();
      if (hook) {
        hold.unlock();
        hook(hook_data);
        hold.lock();
      }
    };
    for (;;) {
      wake.wait(hold, [&] { return quit || asked != started; });
      if (quit)
        return;
      started = asked;
      std::shared_ptr<const ElevationModel> m = model;
      const geodesy::Position at = eye;
      cancel.store(false);
      if (!m)
        continue;
      hold.unlock();
      Horizon h;
      h.compute(*m, at, HorizonOptions(), &cancel);
      if (!h.empty() && !cancel.load()) {
        Horizon part = h.without_silhouette();
        hold.lock();
        publish(std::move(part), false);
        hold.unlock();
        h.prepare_silhouette(&cancel);
      }
      hold.lock();
      publish(std::move(h), true);
    }
  }
};

LineOfSight::LineOfSight() = default;

LineOfSight::~LineOfSight() { stop_background(); }

void LineOfSight::stop_background() {
  if (!worker)
    return;
  {
    std::lock_guard<std::mutex> hold(worker->lock);
    worker->quit = true;
    worker->cancel.store(true);
  }
  worker->wake.notify_all();
  worker->thread.join();
  worker.reset();
  waiting = sil_waiting = false;
}

void LineOfSight::compute_in_background(ReadyHook hook, void *data, double wait_s) {
  wait_seconds = std::max(wait_s, 0.0);
  if (!worker) {
    worker = std::make_unique<Worker>();
    worker->thread = std::thread([w = worker.get()] { w->run(); });
  }
  std::lock_guard<std::mutex> hold(worker->lock);
  worker->hook = hook;
  worker->hook_data = data;
}

void LineOfSight::request(const geodesy::Position &eye_at) {
  {
    std::lock_guard<std::mutex> hold(worker->lock);
    worker->cancel.store(true);
    worker->asked = ++asked;
    worker->model = eye_at.phi == eye_at.phi ? model : nullptr;
    worker->eye = eye_at;
    worker->hz = Horizon();
    worker->result = 0;
    worker->complete = worker->fresh = false;
  }
  worker->wake.notify_all();
  waiting = sil_waiting = worker->model != nullptr;
}

bool LineOfSight::take_result() {
  if (!worker || !pending())
    return false;
  Horizon h;
  bool with_silhouette;
  {
    std::lock_guard<std::mutex> hold(worker->lock);
    if (worker->result != asked || !worker->fresh)
      return false;
    h = std::move(worker->hz);
    worker->hz = Horizon();
    worker->fresh = false;
    with_silhouette = worker->complete;
  }
  adopt(std::move(h));
  sil_waiting = !with_silhouette;
  return true;
}

bool LineOfSight::wait() {
  if (!worker || !pending())
    return false;
  {
    std::unique_lock<std::mutex> hold(worker->lock);
    worker->done.wait(hold, [&] { return worker->result == asked && worker->complete; });
  }
  return take_result();
}

void LineOfSight::set_terrain(std::shared_ptr<const ElevationModel> m) {
  model = std::move(m);
  hz = Horizon();
  have_view = false;
  warned = false;
  if (worker && pending())
    request({NAN, NAN, NAN}); // the pending horizon is of the old terrain
  waiting = sil_waiting = false;
}

bool LineOfSight::hides(double a_alph, double a_nick, double dist) const {
  if (hz.empty())
    return false;
  return hz.max_elevation(a_alph, dist - target_clearance) > a_nick + tolerance / dist;
}

void LineOfSight::adopt(Horizon &&h) {
  hz = std::move(h);
  waiting = sil_waiting = false;
  if (hz.thinning() > 1 && !warned) {
    fprintf(stderr,
            "Terrain %s is large: for the line of sight its cells are averaged in blocks of "
            "%d x %d.\n",
            model->path().c_str(), hz.thinning(), hz.thinning());
    warned = true;
  }
  // A window refused or read in part says so instead of "no data within reach".
  if (model && report_read_problem(*model))
    warned = true;
  if (hz.empty() && !warned && !std::isnan(view_done.phi) && !std::isnan(view_done.lam)) {
    fprintf(stderr,
            "Terrain %s has no data within reach of the viewpoint; hills are judged "
            "without it.\n",
            model->path().c_str());
    warned = true;
  }
}

void LineOfSight::mark_hidden(Hills *close, const geodesy::Position &view) {
  if (!model)
    return;
  if (!have_view || view.phi != view_done.phi || view.lam != view_done.lam ||
      view.h != view_done.h) {
    geodesy::Position eye_at = view;
    const double ground = ground_eye_height(model.get(), view.phi, view.lam);
    if (ground > eye_at.h || (std::isnan(eye_at.h) && !std::isnan(ground)))
      eye_at.h = ground;
    const bool valid = !std::isnan(view.phi) && !std::isnan(view.lam) && !std::isnan(eye_at.h);
    have_view = true;
    view_done = view;
    hz = Horizon();
    if (worker) {
      // On the worker; a moment's wait for the hills' part spares the labels a change when it
      // is quick.
      request(valid ? eye_at : geodesy::Position{NAN, NAN, NAN});
      if (waiting) {
        std::unique_lock<std::mutex> hold(worker->lock);
        worker->done.wait_for(hold, std::chrono::duration<double>(wait_seconds),
                              [&] { return worker->result == asked; });
      }
      if (!take_result() && !waiting)
        adopt(Horizon());
    } else {
      Horizon h;
      if (valid)
        h.compute(*model, eye_at);
      adopt(std::move(h));
    }
  } else {
    take_result();
  }
  if (hz.empty())
    return;
  for (int i = 0; i < close->get_num(); i++) {
    Hill *m = close->get(i);
    if (m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT))
      continue;
    if (!model->covers(m->phi, m->lam))
      continue;
    if (hides(m->alph, m->a_nick, m->dist))
      m->flags |= HILL_HIDDEN;
    else
      m->flags &= ~HILL_HIDDEN;
  }
}

bool stand_on_terrain(Panorama *pan) {
  const double phi = angles::deg2rad(pan->get_view_lat()),
               lam = angles::deg2rad(pan->get_view_long());
  const double ground = ground_eye_height(pan->get_line_of_sight().terrain(), phi, lam);
  const double h = pan->get_view_height();
  if (std::isnan(ground) || h >= ground)
    return false;
  pan->set_view_height(ground);
  return true;
}

std::shared_ptr<const ElevationModel> load_terrain(const char *path) {
  std::string why;
  std::shared_ptr<const ElevationModel> m = ElevationModel::open(path, &why);
  if (!m)
    fprintf(stderr, "Could not load terrain %s: %s; going on without terrain.\n", path,
            why.c_str());
  return m;
}

std::vector<double> terrain_skyline(Panorama *pan, std::vector<double> *dist) {
  std::vector<double> xy;
  if (dist)
    dist->clear();
  const Horizon &hz = pan->get_line_of_sight().horizon();
  const double w = hz.silhouette_step();
  if (hz.empty() || !(w > 0))
    return xy;
  // The silhouette's samples in order of bearing from the left edge of the view to its right
  // edge: half a turn either side of the direction covers every view angle.
  const double direction = pan->parms.a_direction; // radians
  const long first = static_cast<long>(std::ceil((direction - angles::pi) / w));
  const long last = static_cast<long>(std::floor((direction + angles::pi) / w));
  bool in_run = false;
  for (long j = first; j <= last; j++) {
    const double a = j * w;
    const double a_wrapped = a - angles::two_pi * std::floor(a / angles::two_pi);
    const double e = hz.silhouette(a_wrapped);
    double x, y;
    if (e > -HUGE_VAL && pan->get_coordinates(a_wrapped, e, &x, &y) == 0 && std::isfinite(x) &&
        std::isfinite(y)) {
      xy.push_back(x);
      xy.push_back(y);
      if (dist)
        dist->push_back(hz.silhouette_distance(a_wrapped));
      in_run = true;
    } else if (in_run) {
      xy.push_back(NAN);
      xy.push_back(NAN);
      if (dist)
        dist->push_back(NAN);
      in_run = false;
    }
  }
  return xy;
}

std::vector<double> terrain_ridges(Panorama *pan) {
  std::vector<double> xy;
  const Horizon &hz = pan->get_line_of_sight().horizon();
  const std::vector<Horizon::Ridge> &r = hz.ridges();
  if (hz.empty() || r.empty())
    return xy;
  const int nb = hz.bins();
  const double w = hz.bin_width();
  // Where each bin's crests start in r.
  std::vector<size_t> start(static_cast<size_t>(nb) + 1, r.size());
  for (size_t i = r.size(); i-- > 0;)
    start[r[i].bin] = i;
  for (int b = nb - 1; b >= 0; b--)
    start[b] = std::min(start[b], start[b + 1]);
  // A crest joins the crest of the next bin nearest to it in distance, within 10 % of it (and
  // 300 m) and at most three bin widths higher or lower: one ridge seen in both.
  for (int b = 0; b < nb; b++) {
    const int next = b + 1 == nb ? 0 : b + 1;
    for (size_t i = start[b]; i < start[b + 1]; i++) {
      const Horizon::Ridge &p = r[i];
      const Horizon::Ridge *best = nullptr;
      for (size_t j = start[next]; j < start[next + 1]; j++)
        if (std::fabs(r[j].dist - p.dist) <= std::max(300.0, 0.1 * p.dist) &&
            std::fabs(r[j].eps - p.eps) <= 3 * w &&
            (!best || std::fabs(r[j].dist - p.dist) < std::fabs(best->dist - p.dist)))
          best = &r[j];
      if (!best)
        continue;
      double x0, y0, x1, y1;
      const double a0 = (b + 0.5) * w, a1 = (next + 0.5) * w;
      if (pan->get_coordinates(a0, p.eps, &x0, &y0) != 0 ||
          pan->get_coordinates(a1, best->eps, &x1, &y1) != 0 || !std::isfinite(x0) ||
          !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        continue;
      xy.insert(xy.end(), {x0, y0, x1, y1, NAN, NAN});
    }
  }
  return xy;
}
