// Session: the picture the interactive mode works on, the user's edits of it for undo and
// redo, and the operations the menu and the controls run on it. A view listens to it for what
// to draw again.

#ifndef VARDEL_SESSION_H
#define VARDEL_SESSION_H

#include "Camera.h"
#include "EditHistory.h"
#include "Orientation.h"
#include "Picture.h"
#include "PixelImage.h"
#include "ProfileStore.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/// One picture with its edit history. Angles at the setters are degrees (the panorama's public
/// unit), the viewpoint's height metres. The distortion profiles are those of the store given
/// at construction (not owned; null: no profiles). After each operation that changes what a
/// view shows, the listener (if any) is told; the session never draws itself.
class Session {
public:
  /// What a view of the session is told.
  class Listener {
  public:
    virtual ~Listener() = default;
    /// A new picture was loaded (its size may differ): take its size and show it whole.
    virtual void picture_loaded() = 0;
    /// The hills' positions or the hills themselves changed (camera, data, terrain, undo):
    /// place the labels again and redraw.
    virtual void hills_moved() = 0;
    /// Only the drawing changed (the distortion, the track): redraw.
    virtual void redraw_needed() = 0;
    /// The track's points are about to be destroyed: forget every pointer to one of them.
    virtual void track_replacing() = 0;
  };

  /// Where the orientation of a picture as it opens stands (orient_on_open).
  enum class OpenOrientation {
    none,          ///< nothing to do: no picture, no position, or the picture has a record
    no_terrain,    ///< a picture to orient, but no terrain is loaded
    running,       ///< orienting on the worker thread
    oriented,      ///< the confident result was applied to the camera
    not_confident, ///< the match was not confident (open_orientation_result().reason)
  };
  /// Called on the worker thread when an orientation started by orient_on_open is done; it
  /// must only hand over to the interface's thread (which then calls take_open_orientation).
  typedef void (*ReadyHook)(void *data);

  /// What Accept Skyline Peaks did (accept_skyline_peaks).
  struct Accepted {
    std::vector<std::string> accepted; ///< names of the peaks made known, in the panorama's order
    std::vector<std::string> removed;  ///< names taken off again as misidentified, in that order
    int calibrated = -1; ///< the last calibrate's result: 0 fitted, 1 failed, −1 not run
  };

  explicit Session(ProfileStore *profiles = nullptr);
  /// Cancels a running orientation and waits for its thread.
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  /// The one listener (a view), or null for none; not owned. It must be removed (null) before
  /// it is destroyed.
  void set_listener(Listener *l) { listener = l; }
  Listener *get_listener() const { return listener; }

  Picture &picture() { return pic; }
  const Picture &picture() const { return pic; }
  /// The user's edits of the picture since it was loaded.
  EditHistory &history() { return edits; }
  const EditHistory &history() const { return edits; }

  /// Picture::load_image with at most `max_bytes` bytes of pixels; then a viewpoint without a
  /// height, or below the ground, stands on the terrain (noted on standard error, see
  /// height_from_terrain), the history starts over with the loaded state and the listener
  /// takes the new picture. 1 (reported as Picture::load_image does) when it could not be
  /// loaded: nothing changes.
  int load_image(const char *file, size_t max_bytes = max_decoded_bytes);
  /// The history starts over with the picture's state now as the saved one (after the start
  /// applied values of the command line to a loaded picture).
  void restart_history();
  /// Picture::save_image. 0 on success; the history's saved mark is left to the caller, who
  /// knows whether `file` is the picture's own.
  int save_image(const char *file) { return pic.save_image(file); }

  /// Adds the mountain data file to the panorama (Picture::load_data) and tells the listener.
  /// The panorama's result (1: unreadable).
  int load_data(const char *file);
  /// Replaces the GPS track (Picture::load_track; the reason in `why` when it fails). The old
  /// track is gone in any case.
  int load_track(const char *file, std::string *why = nullptr);
  /// Takes the elevation model `file` for the line of sight and the skyline (load_terrain:
  /// reported on standard error and 1 when it cannot be used, the previous terrain then stays)
  /// and puts a viewpoint without a height or below the ground on it; 0.
  int load_terrain(const char *file);
  /// Whether the last load_image or load_terrain put the viewpoint on the terrain (its height
  /// then the ground's + 2 m, metres).
  bool height_from_terrain() const { return took_terrain_height; }

  /// The camera. Each tells the listener that the hills moved.
  /// Viewpoint by the name of a loaded hill (1 when none has it), or by a hill.
  int set_viewpoint(const char *pos);
  void set_viewpoint(const Hill *m);
  void set_direction(double a);
  void set_nick_angle(double a);
  void set_tilt_angle(double a);
  /// Focal length for 35 mm film, millimetres (Picture::set_focal_length_35mm). Ignored while
  /// no picture is loaded.
  void set_focal_length_35mm(double s);
  void set_height_dist_ratio(double r);
  void set_view_lat(double v);
  void set_view_long(double v);
  void set_view_height(double v);
  void set_projection(Camera::Projection_t p);
  /// Stores the distortion; the listener redraws without placing the labels again.
  void set_distortion_params(double k0, double k1, double x0);

  /// Fits the view parameters to the placed positions of the known hills
  /// (Picture::calibrate); the placements stay. The panorama's result: 0 when it succeeded.
  int calibrate();
  /// Orients the picture from its skyline and the loaded terrain (orient), with the focal
  /// length counted as known when the picture's record or EXIF gives it; a confident match is
  /// applied to the camera (apply_orientation). The result either way.
  OrientResult orient_from_skyline();

  /// Starts orienting the picture just loaded from its skyline when it has a position, no
  /// parameter record and a terrain is loaded: on a worker thread of its own that works on a
  /// copy (orient_input), so that the picture stays in use meanwhile; `hook` (not null) is
  /// called on that thread when it is done. The state it is then in: running, or none (nothing
  /// to orient) or no_terrain without a thread. A running orientation of a previous picture is
  /// cancelled first.
  OpenOrientation orient_on_open(ReadyHook hook, void *data);
  /// On the interface's thread after the hook: when the worker is done its thread is joined
  /// and a confident result applied to the camera (apply_orientation; the listener told); the
  /// caller records it as one edit. The state then (running while it is not yet done).
  OpenOrientation take_open_orientation();
  /// Waits for a running orientation, then take_open_orientation.
  OpenOrientation wait_open_orientation();
  /// Cancels a running orientation and joins its thread; its result is dropped and the state
  /// is none. Called by load_image and the destructor.
  void cancel_open_orientation();
  /// A change of the camera or the viewpoint by the user while the orientation of an opening
  /// picture runs: the orientation is stopped and its result dropped, the user's change stays.
  /// Waits for nothing. Called by every setter of the camera and the viewpoint.
  void supersede_open_orientation();
  OpenOrientation open_orientation() const { return open_state; }
  /// The last orientation's result (valid from oriented or not_confident on).
  const OrientResult &open_orientation_result() const { return open_result; }
  /// What the status line says of the state: what is going on, or what to do next.
  std::string open_orientation_note() const;

  /// Edit/Accept Skyline Peaks: the labelled peaks that sure_skyline_peaks takes on the
  /// photograph's skyline `sky` and that are not known yet are made known, placed at the
  /// projected column and the tip's height; then, when any was, calibrate, and while the
  /// report names a known hill as misidentified (CalibrationReport::misidentified), the first
  /// named is made unknown again and the fit repeated. The caller records it as one edit.
  Accepted accept_skyline_peaks(const PhotoSkyline &sky,
                                const SkylineTipRule &rule = SkylineTipRule());

  /// Records the picture's state after an edit in the history (EditHistory::record with
  /// `merge_key`), with `report` the text the report panel shows now and `report_failed` its
  /// colour. Nothing while no picture is loaded.
  void record(const std::string &merge_key, const std::string &report, bool report_failed);
  /// Undo (`undo`) or redo: the state taken from the history is given to the picture and the
  /// listener told. The state now current, or null (nothing changed) when there is none; with
  /// `changes` not null, what the step changed (PictureState::changes_from: for an undo what
  /// the undone edit had done, for a redo what the edit done again does).
  const PictureState *step(bool undo, std::string *changes = nullptr);

private:
  /// After the viewpoint was put on the terrain (took_terrain_height, as stand_on_terrain said):
  /// the line "Height of the viewpoint taken from the terrain: <h> m" on standard error.
  void note_terrain_height();
  void hills_moved() {
    if (listener)
      listener->hills_moved();
  }

  /// The orientation of a picture as it opens: its own copy of the picture's input, the
  /// result the worker writes, and done set (release) after it; read by the interface's thread
  /// only once done is seen (acquire) or the thread is joined.
  struct OrientJob {
    OrientInput input;
    OrientResult result;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::thread worker;
  };

  Picture pic;
  EditHistory edits;
  std::unique_ptr<OrientJob> job;
  OpenOrientation open_state = OpenOrientation::none;
  OrientResult open_result;
  Listener *listener = nullptr;
  bool took_terrain_height = false;
};

#endif
