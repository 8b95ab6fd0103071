// PreferencesProfileStore: the distortion profiles kept in the user's preferences through the
// toolkit, one preferences group per profile.

#ifndef VARDEL_PREFERENCESPROFILESTORE_H
#define VARDEL_PREFERENCESPROFILESTORE_H

#include "ProfileStore.h"

#include <FL/Fl_Preferences.H>

/// A ProfileStore over a preferences node: profile `p` is its group `p` ("/" in `p` names a
/// group inside a group), each entry a number in that group. Looking a profile up (get, has)
/// never creates its group and marks nothing to be written; only set does, and only in a
/// writable store. A name the toolkit cannot hold (more than max_name_bytes bytes, or empty) is
/// no profile: get and has find nothing, set refuses it.
class PreferencesProfileStore : public ProfileStore {
public:
  /// Longest profile name in bytes. The toolkit (1.3) formats a group's path "<parent path>/
  /// <name>" into a static buffer of 128 bytes without a bound; the root's path is ".", so a
  /// name of up to 125 bytes and its terminating zero fit.
  static const int max_name_bytes = 125;

  /// Works on `prefs_root` (not owned; it must outlive the store). A store made with
  /// `writable` false never changes the node, so the toolkit has nothing to write back.
  explicit PreferencesProfileStore(Fl_Preferences &prefs_root, bool writable = true)
      : root(prefs_root), can_write(writable) {}
  /// The program's store for the interactive mode: Fl_Preferences(USER, "vardel",
  /// "vardel/DistortionProfiles"), i.e. $HOME/.fltk/vardel/vardel/DistortionProfiles.prefs, read
  /// when first asked for and written back when the program ends if a profile was set.
  static PreferencesProfileStore *user();
  /// The same preferences for the modes without a window: they read the profiles and never
  /// create or change them, so the file is never written (and no folder made) by those modes.
  static PreferencesProfileStore *user_read_only();

  int get(const char *profile, const char *entry, double *value) override;
  int set(const char *profile, const char *entry, double value) override;
  bool has(const char *profile, const char *entry) override;

private:
  Fl_Preferences &root;
  bool can_write;
};

#endif
