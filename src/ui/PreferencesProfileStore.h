// PreferencesProfileStore: the distortion profiles kept in the user's preferences through the
// toolkit, one preferences group per profile.

#ifndef VARDEL_PREFERENCESPROFILESTORE_H
#define VARDEL_PREFERENCESPROFILESTORE_H

#include "ProfileStore.h"

#include <FL/Fl_Preferences.H>

/// A ProfileStore over a preferences node: profile `p` is its group `p` (created when first
/// asked for, also by get and has), each entry a number in that group.
class PreferencesProfileStore : public ProfileStore {
public:
  /// Works on `prefs_root` (not owned; it must outlive the store).
  explicit PreferencesProfileStore(Fl_Preferences &prefs_root) : root(prefs_root) {}
  /// The program's store: Fl_Preferences(USER, "vardel", "vardel/DistortionProfiles"), read
  /// from the preferences under $HOME when the program starts and written back when it ends.
  static PreferencesProfileStore *user();

  int get(const char *profile, const char *entry, double *value) override;
  void set(const char *profile, const char *entry, double value) override;
  bool has(const char *profile, const char *entry) override;

private:
  Fl_Preferences &root;
};

#endif
