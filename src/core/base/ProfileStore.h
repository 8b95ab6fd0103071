// ProfileStore: where the lens distortion profiles are kept, one named group of numbers per
// camera and focal length; the picture model reads and writes them through this interface.

#ifndef VARDEL_PROFILESTORE_H
#define VARDEL_PROFILESTORE_H

/// A store of named profiles, each holding numeric entries by name (the distortion profiles use
/// "k0", "k1" and "x0"). Profile and entry names are NUL-terminated texts. The store decides
/// when what was set reaches its medium (the user's preferences: when the program ends). Looking
/// a profile up never creates it.
class ProfileStore {
public:
  virtual ~ProfileStore() = default;
  /// Entry `entry` of profile `profile` into *value: 1 when it was there, else 0 with *value
  /// unchanged.
  virtual int get(const char *profile, const char *entry, double *value) = 0;
  /// Sets entry `entry` of profile `profile` (created when missing) to `value`: 0 when done, 1
  /// when the store refuses (a read-only store, or a name it cannot hold), with nothing changed.
  virtual int set(const char *profile, const char *entry, double value) = 0;
  /// Whether profile `profile` holds entry `entry`.
  virtual bool has(const char *profile, const char *entry) = 0;
};

#endif
