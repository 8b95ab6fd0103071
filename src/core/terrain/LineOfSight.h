// LineOfSight: which close hills the terrain hides from the viewpoint, decided through the
// viewpoint's horizon; the height of an eye on the ground.

#ifndef VARDEL_LINEOFSIGHT_H
#define VARDEL_LINEOFSIGHT_H

#include "ElevationModel.h"
#include "Geodesy.h"
#include "Hill.h"
#include "Horizon.h"

#include <memory>
#include <vector>

/// Height of an eye standing at (phi, lam) (radians) on `model`: the ground there + 2 m.
/// NaN without a model or where it has no data. The first time a read of the model failed
/// (ElevationModel::take_read_problem), prints "Terrain <file>: <why>." on standard error.
double ground_eye_height(const ElevationModel *model, double phi, double lam);

/// The line-of-sight test of a panorama with a terrain. A hill is hidden when the terrain rises
/// above the straight line from the eye to its summit (with the curvature and refraction of
/// Geodesy's elevation angle): when the horizon in its bearing bin, over the distances that end
/// `target_clearance` metres before the hill, exceeds the hill's elevation angle by more than
/// `tolerance` metres at the hill's distance. The clearance keeps a summit from hiding itself:
/// the mountain data's summits lie a few cells from the model's highest cell and above it. The
/// eye is the viewpoint, raised to ground_eye_height where that is higher.
///
/// The horizon is computed on the calling thread by default (the batch modes). After
/// compute_in_background it is computed on a worker thread of its own instead: a viewpoint
/// change then waits at most a moment for it, and while it is not there the hills keep the
/// hidden test's flags and the horizon is empty (no skyline); once it is, take_result (or
/// wait) puts it in place, first without its silhouette, then again with it. A newer viewpoint
/// supersedes a request not yet done.
class LineOfSight {
public:
  LineOfSight();
  ~LineOfSight();
  LineOfSight(const LineOfSight &) = delete;
  LineOfSight &operator=(const LineOfSight &) = delete;

  /// Metres before the hill whose terrain is not looked at.
  static constexpr double target_clearance = 200.0;
  /// Metres by which the terrain may rise above the line to the summit.
  static constexpr double tolerance = 10.0;

  /// Takes the terrain (shared; null: none). The horizon is computed at the next mark_hidden.
  void set_terrain(std::shared_ptr<const ElevationModel> model);
  const ElevationModel *terrain() const { return model.get(); }
  /// The same model, shared (for a worker's copy of what it reads).
  std::shared_ptr<const ElevationModel> shared_terrain() const { return model; }
  /// The current horizon (empty without a terrain or when it has no data near the viewpoint).
  const Horizon &horizon() const { return hz; }

  /// Brings the horizon to the viewpoint `view` (radians, metres above sea level; recomputed
  /// only when it changed), then decides each hill of `close` that lies inside the terrain
  /// and is neither a duplicate nor a track point: HILL_HIDDEN set when the terrain hides it,
  /// cleared when not. The others keep the flag the hidden test gave them. The hills' alph,
  /// a_nick and dist must be current. Prints one line on standard error the first time a
  /// terrain has no data within reach of a viewpoint, is so large near it that its cells are
  /// averaged in blocks (Horizon::thinning), or could not be read there in full (the window
  /// refused, or a part of it GDAL cannot read: "Terrain <file>: <why>.").
  void mark_hidden(Hills *close, const geodesy::Position &view);
  /// Whether the terrain hides the point at bearing `a_alph` (radians from north toward east),
  /// elevation `a_nick` (radians, up positive) and horizontal distance `dist` (metres), by the
  /// rule above; false with an empty horizon.
  bool hides(double a_alph, double a_nick, double dist) const;

  /// The viewpoint's eye the horizon was computed for (valid once it is not empty).
  const geodesy::Position &eye() const { return hz.eye(); }

  /// Told that a horizon (with its silhouette) computed on the worker is ready to be taken; on
  /// the worker's thread. `data` is the hook's.
  using ReadyHook = void (*)(void *data);
  /// From now on computes the horizons on a worker thread (see the class). `hook` (may be
  /// null) is called on the worker whenever a requested horizon is done; mark_hidden waits up
  /// to `wait_s` seconds for the horizon of a new viewpoint before it goes on without it.
  void compute_in_background(ReadyHook hook, void *data, double wait_s = 0.05);
  /// Ends the worker (a horizon on its way is dropped, the thread joined); from then on horizons
  /// are computed on the calling thread again. Before the program exits: the worker must not be
  /// reading the model while the libraries' own exit handlers tear it down.
  void stop_background();
  /// Whether the horizon of the current viewpoint, or its silhouette, is still being computed on
  /// the worker.
  bool pending() const { return waiting || sil_waiting; }
  /// Puts what the worker has done of the current viewpoint's horizon in place: the horizon as
  /// soon as it is there (its silhouette empty), and again with the silhouette once that is.
  /// True when it took either (the caller decides its hills again and redraws); false when
  /// nothing is pending or nothing new is done.
  bool take_result();
  /// Waits until the pending horizon and its silhouette are done, then puts them in place; true
  /// when it did, false when nothing was pending.
  bool wait();

private:
  struct Worker;
  /// Sends the eye `eye_at` to the worker, superseding an earlier request.
  void request(const geodesy::Position &eye_at);
  /// Puts `h`, the horizon of the current viewpoint, in place, with the notes on standard error
  /// (see mark_hidden).
  void adopt(Horizon &&h);
  std::unique_ptr<Worker> worker; ///< null: horizons on the calling thread
  bool waiting = false;       ///< the horizon of the current viewpoint's request is not yet taken
  bool sil_waiting = false;   ///< its silhouette is not yet taken
  unsigned long asked = 0;    ///< number of the last request
  double wait_seconds = 0.05; ///< see compute_in_background

  std::shared_ptr<const ElevationModel> model;
  Horizon hz;
  bool have_view = false;
  geodesy::Position view_done{0, 0, 0};
  bool warned = false;
};

/// Opens the elevation model `path` for the program's modes: null, with "Could not load terrain
/// <path>: <reason>; going on without terrain." on standard error, when GDAL cannot use it.
std::shared_ptr<const ElevationModel> load_terrain(const char *path);

#endif
