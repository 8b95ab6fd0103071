// EditHistory: the user's edits of a picture as a list of picture states, for undo and redo,
// and whether the picture differs from the state last saved.

#ifndef VARDEL_EDITHISTORY_H
#define VARDEL_EDITHISTORY_H

#include "Camera.h"
#include "Hill.h"
#include "Picture.h"

#include <string>
#include <vector>

/// What the user can change of a picture and undo: the camera (viewpoint, direction, nick,
/// tilt, scale, projection, distortion), the known hills with their placements and the hills
/// the user hid. Hills are named by pointer: they belong to the picture's panorama and stay
/// valid while its data are not reloaded. NaN where the picture has no value.
struct PictureState {
  std::string viewpoint; ///< name of the viewpoint hill, empty for none
  /// The panorama's camera (Panorama::camera: viewpoint in degrees and metres, view parameters
  /// in radians and pixels, projection); its picture size is not used.
  Camera camera;
  /// A known hill and where the user placed it (pixels from the picture centre; NaN: not
  /// placed), in the order of the known list.
  struct Placement {
    Hill *hill;
    double x, y;
    bool by_camera = false; ///< Hill::placed_by_camera
  };
  std::vector<Placement> known;
  std::vector<Hill *> user_hidden; ///< hills with HILL_USER_HIDDEN, in the complete list's order

  /// The state of `pic` now.
  static PictureState of(Picture &pic);
  /// Gives `pic` this state: the panorama's setters run for each camera value that differs,
  /// the known list and HILL_USER_HIDDEN of every hill are replaced.
  void apply_to(Picture &pic) const;
  /// What a report panel showed in this state (the report of the last fit, empty before one)
  /// and whether that fit failed. It goes with the state through undo and redo but is not part
  /// of the comparison: a fit that changed nothing is no edit.
  std::string report;
  bool report_failed = false;

  /// Equal values (NaN equal to NaN), the same hills in the same order at the same places.
  bool operator==(const PictureState &o) const;
  /// What this state has that `before` had not, as words for a status line: the camera values
  /// that differ ("viewpoint", "position", "direction", "nick", "tilt", "focal length",
  /// "projection", "distortion"), then the hills "<name> made known", "<name> moved", "<name>
  /// made unknown", "<name> hidden", "<name> shown again" (the first three of each, then "and
  /// <n> more"), joined by ", ". Empty when the two are equal.
  std::string changes_from(const PictureState &before) const;
  bool operator!=(const PictureState &o) const { return !(*this == o); }
};

/// The states a picture went through since it was loaded: the current one, the ones before it
/// (undo) and the ones undone after it (redo). A new state after an undo drops the redo states.
class EditHistory {
public:
  /// Starts over with `loaded` as the only state, which counts as saved.
  void reset(const PictureState &loaded);
  /// Records `now` as the state after an edit; nothing when it equals the current state. With
  /// `merge_key` not empty, a state recorded right after one with the same key replaces it
  /// (the steps of one slider drag are one edit). 1 when a state was recorded, else 0.
  int record(const PictureState &now, const std::string &merge_key = std::string());
  /// Ends the merging of the last edit: the next record is a new step whatever its key.
  void close_step() { last_key.clear(); }
  bool can_undo() const { return current > 0; }
  bool can_redo() const { return current + 1 < states.size(); }
  /// The state before the current one, which becomes current; null when there is none.
  const PictureState *undo();
  /// The state undone last, which becomes current again; null when there is none.
  const PictureState *redo();
  /// The current state counts as the saved one.
  void mark_saved() { saved = static_cast<long>(current); }
  /// Whether the current state differs from the one loaded or saved last (also when the saved
  /// state was undone or dropped).
  bool modified() const;
  /// Number of states held (the current one included).
  size_t size() const { return states.size(); }

private:
  std::vector<PictureState> states;
  size_t current = 0;
  long saved = -1; ///< index of the saved state, -1 when it is gone
  std::string last_key;
};

#endif
