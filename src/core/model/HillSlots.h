// HillSlots: the panorama's complete list with its values for the current viewpoint, one array
// per field (struct of arrays), so that each pass of the update pipeline reads in sequence only
// the fields it needs.

#ifndef VARDEL_HILLSLOTS_H
#define VARDEL_HILLSLOTS_H

#include "Hill.h"

#include <cstddef>
#include <vector>

/// The arrays are indexed by slot: the hills' order when gathered (the data files' candidates,
/// then the added hills), later renumbered in bearing order (permute). Every array "by slot"
/// below has one entry per slot; resize, erase and permute change all of them alike, so a slot
/// names the same hill in each. The arrays "in bearing order" have one entry per position in
/// `order`. The hills are not owned (Panorama says whose they are). Angles in radians,
/// distances and heights in metres.
class HillSlots {
public:
  /// Number of slots.
  size_t size() const { return hill.size(); }
  /// Gives every array by slot `n` entries: those of the slots below n keep their values, new
  /// ones are value-initialised (0, null). The arrays in bearing order are left alone.
  void resize(size_t n);
  /// Empties every array.
  void clear();
  /// Drops every slot i with slot_of[i] < 0 from the arrays by slot; each other slot i becomes
  /// slot_of[i] (slot_of numbers the kept slots 0, 1, … in their order, one entry per slot).
  /// `order` and `by_memory` drop those slots and take the new numbers, `sorted` is emptied
  /// (made anew by stage 1), closeness and always follow order (order_closeness). The
  /// witness numbers are not renumbered: kept hidden results must be forgotten after.
  void erase(const std::vector<int> &slot_of);
  /// Renumbers the slots in the order of `keys` (sorted by bearing): slot k takes the values of
  /// slot keys[k].slot in every array by slot, by_memory follows, `order` and the keys' slots
  /// become 0 … n−1. Kept hidden results must be forgotten before (the witness numbers are
  /// not renumbered).
  void permute();
  /// Fills closeness and always from the slots' values in bearing order.
  void order_closeness();
  /// Forgets every kept result of the hidden test (clear_ratio, witness).
  void forget_hidden();

  // By slot.
  std::vector<Hill *> hill;
  std::vector<double> x, y, z;             ///< earth-centred position, metres
  std::vector<double> height;              ///< metres above sea level
  std::vector<double> phi, lam;            ///< latitude and longitude, radians
  std::vector<unsigned char> track;        ///< a track point (always close)
  std::vector<unsigned char> relevant;     ///< HILL_DUPLICATE and HILL_TRACK_POINT bits
  std::vector<double> dist, alph, up;      ///< horizontal distance, bearing, up component (m)
  std::vector<unsigned char> at_view;      ///< exactly at the viewpoint's latitude and longitude
  std::vector<unsigned char> beyond;       ///< more than a quarter of the earth away
  std::vector<double> nick;                ///< elevation angle, radians, when nick_known
  std::vector<unsigned char> nick_known;   ///< nick is computed for the current viewpoint
  std::vector<unsigned char> nick_written; ///< the hill's a_nick holds nick
  std::vector<unsigned char> hidden_set;   ///< the hill may carry the hidden test's flag
  std::vector<unsigned char> visible;      ///< HILL_VISIBLE as last written
  /// Height / horizontal distance, as closeness holds it in bearing order.
  std::vector<double> closeness_slot;
  /// The hidden test's result kept over the close lists of several ratios (for the current
  /// viewpoint and hidden threshold): the hill is not hidden at every ratio at or above
  /// clear_ratio (+∞: not known), and it is hidden by the hill in slot witness (−1: none known)
  /// at every ratio below that hill's closeness.
  std::vector<double> clear_ratio;
  std::vector<int> witness;
  /// The position computation a hill's x, y come from (Panorama's coordinates_run), or 0 for
  /// none.
  std::vector<unsigned> placed_in;

  // In bearing order, and the orders of the slots.
  std::vector<int> order;      ///< slots by descending bearing
  std::vector<KeyedSlot> keys; ///< room for the bearing sort
  /// In the order of `order`: height / horizontal distance (NaN for a hill that is never
  /// close: at the viewpoint or beyond a quarter of the earth) and whether the hill is a track
  /// point (always close), so that the close test reads two arrays in sequence.
  std::vector<double> closeness;
  std::vector<unsigned char> always;
  std::vector<Hill *> sorted; ///< room for the complete list in bearing order
  /// The slots in the order the hills were gathered (about their order in memory), for the
  /// pass that writes the hills' own fields.
  std::vector<int> by_memory;

private:
  /// Calls `f` on every array by slot.
  template <typename F> void each_by_slot(F &&f) {
    f(hill);
    f(x);
    f(y);
    f(z);
    f(height);
    f(phi);
    f(lam);
    f(track);
    f(relevant);
    f(dist);
    f(alph);
    f(up);
    f(at_view);
    f(beyond);
    f(nick);
    f(nick_known);
    f(nick_written);
    f(hidden_set);
    f(visible);
    f(closeness_slot);
    f(clear_ratio);
    f(witness);
    f(placed_in);
  }
};

#endif
