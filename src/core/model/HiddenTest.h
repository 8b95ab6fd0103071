// HiddenTest: decides which close hills are covered by a nearer, higher hill in almost the same
// direction, by the pairwise definition and by an equivalent sweep in O(n log n).

#ifndef VARDEL_HIDDENTEST_H
#define VARDEL_HIDDENTEST_H

#include "Hill.h"

#include <vector>

/// The hidden test over a list of hills whose alph (bearing, radians), a_nick (elevation,
/// radians) and dist (horizontal distance, metres; only compared) are current. A hill m is hidden
/// when another hill n, neither duplicate nor track point, with plain bearing difference Δ = m.alph
/// − n.alph (not folded across north) of at most π/2, not farther (n.dist ≤ m.dist) and not seen
/// lower (n.a_nick ≥ m.a_nick), has the slope s = (n.a_nick − m.a_nick) / |Δ| infinite or above
/// `hide_value`. Duplicates are never hidden. Both functions clear HILL_HIDDEN on every hill
/// and set it on the hidden ones; they give the same flags for every input.
///
/// With `targets` (one entry per list position) only the hills whose entry is nonzero are
/// decided; the others only hide, their flags untouched. Null decides every hill.
///
/// With `witness` (one entry per list position, written for the decided hills only) each hidden
/// hill gets the list position of one hill that hides it, every other decided hill −1.
class HiddenTest {
public:
  /// The hills' alph, a_nick, dist and flags (HILL_DUPLICATE and HILL_TRACK_POINT are read) as
  /// arrays by list position, for a caller that holds them so: the sweep then reads the hill
  /// objects only to set and clear HILL_HIDDEN. The values must equal the hills' own.
  struct Values {
    const double *alph, *nick, *dist;
    const unsigned char *flags;
  };
  /// Chooses the sweep where it applies (hide_value > 0 and enough hills to pay), else the
  /// pairwise test.
  static void mark(Hills *hills, double hide_value, double pi,
                   const unsigned char *targets = nullptr, const Values *values = nullptr,
                   int *witness = nullptr);
  /// Every pair examined: quadratic in the list's length. The reference definition.
  static void mark_pairwise(Hills *hills, double hide_value, double pi,
                            const unsigned char *targets = nullptr, int *witness = nullptr);
  /// Positions per block of block_tops.
  static constexpr int block = 64;
  /// The highest elevation (radians; NaN ignored, +∞ kept, −∞ for none) among the hills of each
  /// block of `block` positions of `nick[0 … num)` that may hide (not flagged HILL_DUPLICATE or
  /// HILL_TRACK_POINT in `flags`), into `tops` (one entry per block, the last one partial).
  static void block_tops(const double *nick, const unsigned char *flags, int num,
                         std::vector<double> *tops);
  /// The first hill of `candidates[0 … num)` (values as arrays by position; those flagged
  /// HILL_DUPLICATE or HILL_TRACK_POINT and position `self` are skipped) that hides the hill
  /// with bearing `m_alph`, elevation `m_nick` (radians) and distance `m_dist` (metres), by the
  /// pairwise definition; its position, or −1 for none. With `sorted` the candidates come by
  /// descending bearing and `tops` holds their block_tops: only the blocks within the bearing
  /// reach of the hill whose highest hill could stand above the threshold's slope are read;
  /// without it every candidate is.
  static int find_hider(const Values &candidates, int num, bool sorted,
                        const std::vector<double> &tops, int self, double m_alph, double m_nick,
                        double m_dist, double hide_value, double pi);
  /// A sweep in order of distance with range maxima over bearing, for hide_value > 0 (falls
  /// back to the pairwise test otherwise). O(n log n), plus a pairwise check for the rare hill
  /// whose decision lies within rounding of the threshold.
  static void mark_sweep(Hills *hills, double hide_value, double pi,
                         const unsigned char *targets = nullptr, const Values *values = nullptr,
                         int *witness = nullptr);
};

#endif
