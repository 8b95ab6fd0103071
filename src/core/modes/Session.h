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

#include <cstddef>
#include <string>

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

  explicit Session(ProfileStore *profiles = nullptr);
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

  Picture pic;
  EditHistory edits;
  Listener *listener = nullptr;
  bool took_terrain_height = false;
};

#endif
