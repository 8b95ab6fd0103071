// The distortion profiles in the user's preferences.

#include "PreferencesProfileStore.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// The distortion profiles, one group per profile name with the entries "k0", "k1" and "x0", in
// the user's preferences. Made on first use, so a mode that never looks a profile up never reads
// the file; written back when the program ends if something in it was changed (the toolkit
// writes a node that is marked changed when its root is destroyed).
static Fl_Preferences &distortion_prefs() {
  static Fl_Preferences prefs(Fl_Preferences::USER, "vardel", "vardel/DistortionProfiles");
  return prefs;
}

PreferencesProfileStore *PreferencesProfileStore::user() {
  static PreferencesProfileStore store(distortion_prefs(), true);
  return &store;
}

PreferencesProfileStore *PreferencesProfileStore::user_read_only() {
  static PreferencesProfileStore store(distortion_prefs(), false);
  return &store;
}

// Whether the toolkit can hold `name` as a group path under the root (see max_name_bytes).
static bool name_fits(const char *name) {
  const size_t n = strlen(name);
  return n > 0 && n <= static_cast<size_t>(PreferencesProfileStore::max_name_bytes);
}

// The existing group at `path` ("a" or "a/b/...") below `parent`, or null. The toolkit's
// constructor by name marks the parent changed even when the group exists, which would make the
// program rewrite the file at exit after a mere lookup; opening by index changes nothing.
static std::unique_ptr<Fl_Preferences> open_existing(Fl_Preferences &parent, const char *path) {
  if (!name_fits(path) || !parent.groupExists(path))
    return nullptr;
  std::unique_ptr<Fl_Preferences> node;
  Fl_Preferences *at = &parent;
  const char *part = path;
  for (;;) {
    const char *slash = strchr(part, '/');
    const std::string name = slash ? std::string(part, slash - part) : std::string(part);
    int index = -1;
    for (int i = 0, n = at->groups(); i < n; i++) {
      const char *g = at->group(i);
      if (g && name == g) {
        index = i;
        break;
      }
    }
    if (index < 0)
      return nullptr;
    node.reset(new Fl_Preferences(at, index));
    at = node.get();
    if (!slash)
      return node;
    part = slash + 1;
  }
}

int PreferencesProfileStore::get(const char *profile, const char *entry, double *value) {
  std::unique_ptr<Fl_Preferences> group = open_existing(root, profile);
  if (!group || !group->entryExists(entry))
    return 0;
  return group->get(entry, *value, *value);
}

int PreferencesProfileStore::set(const char *profile, const char *entry, double value) {
  if (!can_write)
    return 1;
  if (!name_fits(profile)) {
    fprintf(stderr, "profiles: The profile name %s is too long (at most %d bytes).\n", profile,
            max_name_bytes);
    return 1;
  }
  Fl_Preferences group(root, profile);
  return group.set(entry, value) ? 0 : 1;
}

bool PreferencesProfileStore::has(const char *profile, const char *entry) {
  std::unique_ptr<Fl_Preferences> group = open_existing(root, profile);
  return group && group->entryExists(entry) != 0;
}
