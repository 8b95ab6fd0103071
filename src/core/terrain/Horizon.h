// Horizon: the highest apparent elevation of the terrain seen from one viewpoint, per bearing
// bin and as a function of distance, so that the line of sight to any point is one lookup.

#ifndef VARDEL_HORIZON_H
#define VARDEL_HORIZON_H

#include "ElevationModel.h"
#include "Geodesy.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

/// How the horizon is sampled; the defaults suit 1″ to 3″ models.
struct HorizonOptions {
  double bin_deg = 0.1;           ///< width of a bearing bin, degrees
  double ring_m = 100.0;          ///< width of a distance ring, metres
  double max_distance = 150000.0; ///< terrain farther than this (metres) is left out
  size_t max_cells = 16u << 20;   ///< cells read at most; a larger window is thinned
  double near_sample_bins = 16.0; ///< near the eye each cell is split into sub-cells spaced
                                  ///< at most this many bins apart (up to 8 × 8)
  double silhouette_deg = 0.025;  ///< spacing of the bearings the silhouette is sampled at,
                                  ///< degrees (0: no silhouette)
  double ridge_margin_m = 40.0;   ///< a nearer ridge stands out by this much above the
                                  ///< ground right behind it, metres
};

/// For the eye at one position, the terrain's elevation angles: for bearing bin b (bin_deg wide,
/// bin 0 starting at north, bearings from north toward east) and distance ring i (ring_m wide
/// from the eye), E(b, i) is the highest elevation angle (radians above the eye's horizontal
/// plane, up positive, with refraction: geodesy::elevation of the east/north/up vector in the
/// eye's frame) of the ground in that bin up to the end of ring i. The ground is the model's
/// cells, each seen across its own width in bearing; within a few kilometres each cell is
/// split into bilinear sub-cells so that none spans more than near_sample_bins bins.
class Horizon {
public:
  /// An empty horizon: every lookup gives −∞.
  Horizon() = default;

  /// Computes the horizon of the eye at `eye` (radians, metres above sea level) over `model`.
  /// Returns the number of cells used; 0 (the horizon empty) when the model has no data within
  /// max_distance of the eye. The silhouette is computed at its first use (the silhouette
  /// lookups below), from `model` again: the model must outlive that use (the line of sight
  /// holds it as long as its horizon). With `cancel`, the computation stops when it turns true
  /// (it is read every row of the model): the horizon is then empty and 0 returned.
  size_t compute(const ElevationModel &model, const geodesy::Position &eye,
                 const HorizonOptions &opt = HorizonOptions(),
                 const std::atomic<bool> *cancel = nullptr);
  /// Computes the silhouette now rather than at its first use (e.g. on the thread that computed
  /// the horizon, so that the lookups then only read). With `cancel` as for compute(): a
  /// cancelled silhouette is empty (silhouette_step() 0).
  void prepare_silhouette(const std::atomic<bool> *cancel = nullptr) const;
  /// A copy of the horizon without its silhouette, which it never computes (the silhouette
  /// lookups give none): the line of sight's part handed on while the silhouette is still being
  /// computed.
  Horizon without_silhouette() const;

  /// The highest elevation angle, radians, of the terrain in the bin of bearing `a_alph`
  /// (radians from north toward east, any turn) over the rings that end before `dist` metres;
  /// −HUGE_VAL when there are none or the horizon is empty.
  double max_elevation(double a_alph, double dist) const;
  /// The silhouette: the highest elevation angle, radians, over all distances in the bin of
  /// `a_alph`; −HUGE_VAL where the terrain has no data.
  double skyline(double a_alph) const;

  /// Horizontal distance, metres, of the terrain that forms the silhouette in the bin of
  /// `a_alph`: the far end of the first ring at which skyline() is reached; NaN where the
  /// terrain has no data.
  double skyline_distance(double a_alph) const;

  /// The silhouette at exactly the bearing `a_alph` (radians from north toward east, any turn):
  /// the highest elevation angle, radians, of the model's surface along that bearing, linear
  /// between the samples silhouette_deg apart; −HUGE_VAL where the terrain has no data (or
  /// silhouette_deg was 0). The surface is the model's grid triangulated (each cell split by
  /// the diagonal between its pair of opposite nodes higher in sum, so that it is nowhere below
  /// the bilinear surface of height() and above it by at most a quarter of the two pairs'
  /// difference, at the cell's centre): a triangle seen from the eye is
  /// highest along any bearing on one of its edges, so the silhouette is the upper envelope of
  /// the grid's edges, each projected to bearing and elevation with Geodesy's formulas
  /// (the refraction included) and interpolated linearly in bearing; edges near the eye are
  /// split into pieces at most 2° wide. Unlike skyline(), no cell is widened or shifted to
  /// its bin, so the line is where the model's ground meets the sky.
  double silhouette(double a_alph) const;
  /// Horizontal distance, metres, of the ground that forms the silhouette at the sample nearest
  /// to `a_alph`; NaN where the terrain has no data.
  double silhouette_distance(double a_alph) const;
  /// Spacing of the silhouette's samples, radians (0: none, or an empty horizon).
  double silhouette_step() const;

  /// Told how far a long computation (of the horizon or of its silhouette) has come: `fraction`
  /// in [0, 1), growing, then 1 once at its end; on the computing thread. `data` is the hook's.
  using ProgressHook = void (*)(double fraction, void *data);
  /// Sets the hook for every horizon of the program (null: none), e.g. the interface's busy
  /// cursor. It is called only for a computation that has run for `after_s` seconds (a
  /// viewpoint change that takes longer than the eye notices), every 64 rows of the model.
  static void set_progress_hook(ProgressHook hook, void *data, double after_s = 0.1);

  /// A crest of a nearer ridge in one bearing bin: terrain that rises above everything nearer
  /// the eye in the bin and that the ground behind it falls below by ridge_margin_m, other than
  /// the silhouette itself.
  struct Ridge {
    int bin;    ///< bearing bin (its centre (bin + 0.5) · bin_width() from north toward east)
    float eps;  ///< elevation angle of the crest, radians
    float dist; ///< horizontal distance of the crest (the middle of its ring), metres
  };
  /// The nearer ridges' crests of every bin, by bin and then from the eye outward.
  const std::vector<Ridge> &ridges() const { return ridge_pts; }

  bool empty() const { return rings == 0; }
  /// Cells of the model averaged into one in each direction for the last compute() (1: none;
  /// more when the window within max_distance held more than max_cells cells).
  int thinning() const { return thin; }
  int bins() const { return nbins; }
  /// Width of a bearing bin, radians.
  double bin_width() const { return bin_w; }
  /// The eye the horizon was computed for.
  const geodesy::Position &eye() const { return eye_pos; }

private:
  int bin_of(double a_alph) const;
  /// Computes the silhouette (sil, sil_s, sil_w) from sil_model; sets sil_built. Stops, with
  /// the silhouette empty, when `cancel` turns true.
  void build_silhouette(const std::atomic<bool> *cancel = nullptr) const;
  /// Reports to the progress hook once a computation has run long enough; the end on
  /// destruction.
  class Progress {
  public:
    Progress();
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void at(double fraction);

  private:
    std::chrono::steady_clock::time_point start;
    bool reported = false;
  };

  geodesy::Position eye_pos{0, 0, 0};
  int nbins = 0;
  int rings = 0;
  double bin_w = 0;  ///< radians
  double ring_w = 1; ///< metres
  int thin = 1;
  /// E(b, i) at i · nbins + b, already the running maximum over i.
  std::vector<float> elev;
  std::vector<Ridge> ridge_pts;
  /// The model and options of the last compute(), for the silhouette (model not owned).
  const ElevationModel *sil_model = nullptr;
  HorizonOptions sil_opt;
  /// Whether the silhouette below has been computed for the last compute().
  mutable bool sil_built = true;
  /// The silhouette at bearings j · sil_w, j = 0 … size − 1.
  mutable std::vector<float> sil;
  mutable std::vector<float> sil_s; ///< the distance of the ground at each, metres
  mutable double sil_w = 0;         ///< radians
};

#endif
