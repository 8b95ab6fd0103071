// The distortion profiles in the user's preferences.

#include "PreferencesProfileStore.h"

// The distortion profiles, one group per profile name with the entries "k0", "k1" and "x0",
// in the user's preferences. Read when the program starts and written back when it ends.
static Fl_Preferences dist_prefs(Fl_Preferences::USER, "vardel", "vardel/DistortionProfiles");

PreferencesProfileStore *PreferencesProfileStore::user() {
  static PreferencesProfileStore store(dist_prefs);
  return &store;
}

int PreferencesProfileStore::get(const char *profile, const char *entry, double *value) {
  Fl_Preferences group(root, profile);
  return group.get(entry, *value, *value);
}

void PreferencesProfileStore::set(const char *profile, const char *entry, double value) {
  Fl_Preferences group(root, profile);
  group.set(entry, value);
}

bool PreferencesProfileStore::has(const char *profile, const char *entry) {
  Fl_Preferences group(root, profile);
  return group.entryExists(entry) != 0;
}
