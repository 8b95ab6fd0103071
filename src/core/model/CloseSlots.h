// CloseSlots: the panorama's close list with its values, one array per field (struct of
// arrays), so that the visibility pass and the hidden test read them in sequence.

#ifndef VARDEL_CLOSESLOTS_H
#define VARDEL_CLOSESLOTS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

/// One entry per position in the close list (descending bearing as the complete list holds
/// it): the hill's slot in HillSlots, its bearing, elevation (radians) and horizontal distance
/// (metres), HILL_VISIBLE as last written, and whether the hidden test has decided the hill since
/// the close list or the threshold last changed (a hidden flag depends on those alone, so a
/// turn of the centre decides only the hills that come into view). push_back, clear and keep
/// change every array alike, so a position names the same hill in each.
class CloseSlots {
public:
  /// Number of entries.
  size_t size() const { return slot.size(); }
  /// Empties every array; top and sorted start again (−∞, true). tops is left as it is (it is
  /// made anew from nick once the list is complete).
  void clear();
  /// Appends a hill and keeps top and sorted current; `decided` gets its entry from
  /// end_of_list. Inline: stage 2 calls it once per close hill.
  void push_back(int s, double a, double n, double d, unsigned char f, unsigned char v) {
    slot.push_back(s);
    alph.push_back(a);
    nick.push_back(n);
    dist.push_back(d);
    flags.push_back(f);
    visible.push_back(v);
    if (std::isfinite(n))
      top = std::max(top, n);
    const size_t last = alph.size() - 1;
    if (!(last == 0 ? alph[0] == alph[0] : alph[last] <= alph[last - 1]))
      sorted = false;
  }
  /// Ends a list made by clear and push_back: every hill is not yet decided. (One fill here
  /// instead of an append per hill: stage 2 makes the list anew at every step of the slider.)
  void end_of_list() { decided.assign(slot.size(), 0); }
  /// Keeps, in order, the entries whose position i has keep[i] set (keep: one entry per
  /// position; positions beyond it are dropped). top, sorted and tops are left as they were.
  void keep(const std::vector<unsigned char> &keep);

  std::vector<int> slot;
  std::vector<double> alph, nick, dist;
  std::vector<unsigned char> flags; ///< HILL_DUPLICATE and HILL_TRACK_POINT bits
  std::vector<unsigned char> visible, decided;
  double top = -HUGE_VAL;   ///< highest finite elevation, radians
  bool sorted = true;       ///< alph descends with no NaN
  std::vector<double> tops; ///< HiddenTest::block_tops of nick
};

#endif
