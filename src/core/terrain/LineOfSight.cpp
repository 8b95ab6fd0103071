// The line-of-sight test through the horizon and the height of an eye on the ground.
//
// Notation: for a hill at bearing α, horizontal distance s (metres) and elevation angle ε
// (radians, Geodesy's, with refraction), the terrain hides it when
//   H(α, s − c) > ε + t / s,
// H the horizon's highest elevation angle over the rings ending before s − c, c the target
// clearance and t the tolerance in metres (t / s the angle it subtends at the hill).

#include "LineOfSight.h"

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

std::shared_ptr<const ElevationModel> load_terrain(const char *path) {
  std::string why;
  std::shared_ptr<const ElevationModel> m = ElevationModel::open(path, &why);
  if (!m)
    fprintf(stderr, "Could not load terrain %s: %s; going on without terrain.\n", path,
            why.c_str());
  return m;
}
