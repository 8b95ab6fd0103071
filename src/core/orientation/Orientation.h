// Orientation: the camera's direction, nick and tilt (and the focal length when the picture
// has none) from matching the skyline in the photograph with the terrain's horizon.

#ifndef VARDEL_ORIENTATION_H
#define VARDEL_ORIENTATION_H

#include "Camera.h"
#include "Hill.h"
#include "PhotoSkyline.h"
#include "PixelImage.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class ElevationModel;
class Picture;

/// How the match is searched and judged.
struct OrientOptions {
  /// Focal lengths for 35 mm film (millimetres) tried when the picture has none from EXIF or
  /// its record; the best is then refined.
  std::vector<double> focal_range{20, 24, 28, 35, 50, 70, 100, 135, 200};
  double cap_deg = 0.6;       ///< coarse cost: errors are capped at this many degrees
  double cap_px = 6.0;        ///< refined cost: residuals are capped at this many pixels
  double min_sky_share = 0.4; ///< columns with a confident skyline, share of all
  /// Share of the weighted columns within the inlier tolerance after refining: cap_px / 2
  /// (pixels of a picture up to 1000 pixels high, scaled with larger heights) or 0.1° at the
  /// scale, whichever is larger. Far terrain beyond the model, clouds and foreground are out.
  double min_inliers = 0.3;
  double max_rms_px = 2.5; ///< RMS of those columns, pixels (scaled as the tolerance; 0.08°)
  /// Directions refined and judged: the valleys of lowest coarse cost (over all focal lengths
  /// tried), at least 2° apart.
  size_t candidates = 6;
  /// The best candidate's inlier share over the runner-up's (another direction, refined too).
  /// Measured on rendered pictures (orient_accuracy, both skylines matched): wrong directions
  /// reach up to 1.46, right ones mostly 1.5 and more.
  double min_margin = 1.5;
  /// inliers × margin: a match needs either many columns in agreement or a clear margin.
  double min_support = 0.45;
  double min_relief_px = 8.0; ///< range of the terrain's skyline in view, pixels
  /// A refined candidate tilted by more than this many degrees is dropped: landscape pictures
  /// are held about level, and a wrong direction reaches its fit by turning the line.
  double max_tilt_deg = 5.0;
  /// The photograph's skyline is found once with each of these weights of the edges above the
  /// boundary (PhotoSkylineOptions::edge_above_weight) and each matched. Low weights follow the
  /// strongest edge (a snow-covered ridge against darker ground in front of it, the near
  /// ridges where far ground beyond the model meets the sky); higher ones the uppermost edge
  /// with smooth sky above it (a pale ridge against a hazy sky).
  std::vector<double> skyline_edge_weights{0.0, 0.2};
};

/// The outcome of orient(). Angles in degrees (the panorama's public unit), scale in pixels.
struct OrientResult {
  bool ok = false;             ///< a confident match: `params` hold the camera
  std::string reason;          ///< why not (empty when ok), a phrase for the user
  ViewParams params{};         ///< the matched camera (radians, pixels), valid when ok
  double direction = NAN;      ///< bearing of the centre, degrees from north toward east [0, 360)
  double nick = NAN;           ///< degrees, up positive
  double tilt = NAN;           ///< degrees, positive raises the horizon toward the right
  double focal35 = NAN;        ///< focal length for 35 mm film, millimetres
  double confidence = 0;       ///< 0 … 1, from the cost, margin and relief
  double rms_px = NAN;         ///< RMS of the inlying skyline residuals, pixels
  double inliers = 0;          ///< weighted share of the columns within the inlier tolerance
  double margin = 0;           ///< the best's inlier share over the runner-up direction's
  double relief_px = 0;        ///< range of the terrain's skyline in view, pixels
  bool focal_searched = false; ///< the focal length was searched (none was known)
  PhotoSkyline skyline;        ///< the photograph's skyline the match used
};

/// Orients `pic`, whose panorama has a viewpoint and a terrain (Panorama::set_terrain): finds
/// the photograph's skyline (once per opt.skyline_edge_weights; each is matched as below and
/// the confident match of most support, inliers × margin, is the result), searches the
/// direction over the full turn in steps of the horizon's bins, with nick and tilt from a robust
/// line fit of the elevation differences and the focal length from the picture or searched over
/// opt.focal_range when `focal_known` is false; then refines direction, nick, tilt (and the scale
/// when searched) by Gauss–Newton on the capped pixel residuals of the terrain's horizon
/// (Horizon::skyline per bin) against the photograph's. The panorama's parameters are left as they
/// were; the caller applies `params` when ok. The projection model, distortion and (with
/// focal_known) scale are the picture's. Rectilinear and cylindrical pictures are handled; the
/// result is not ok, with a reason, when the picture has no pixels, no sky is found, the terrain
/// has no data around the viewpoint or in view, or the match is not confident by the rules of
/// `opt`.
OrientResult orient(Picture *pic, bool focal_known, const OrientOptions &opt = OrientOptions());

/// What orient() reads of a picture, copied whole so that a worker thread can orient while
/// the picture stays in use on another: its pixels, its camera (viewpoint, view parameters,
/// projection), its terrain (shared; the model is thread-safe) and whether the focal length is
/// known (from the record or EXIF; else it is searched).
struct OrientInput {
  PixelImage pixels;
  Camera camera;
  std::shared_ptr<const ElevationModel> terrain;
  bool focal_known = false;
};

/// The copy of `pic` that orient(const OrientInput &) works on; empty pixels when no picture
/// is loaded.
OrientInput orient_input(const Picture &pic);

/// orient() on the copy `in`, in a panorama of its own without hills whose horizon is computed
/// on the calling thread. The same result as orient() on the picture the copy was made of.
/// With `cancel` set (by another thread) the search stops at its next step and the result is
/// not ok with the reason "cancelled".
OrientResult orient(const OrientInput &in, const OrientOptions &opt = OrientOptions(),
                    const std::atomic<bool> *cancel = nullptr);

/// Applies a confident result to the picture through the panorama's setters (direction,
/// nick, tilt, scale). Nothing when !r.ok.
void apply_orientation(Picture *pic, const OrientResult &r);

/// Visible hills of `pic`'s panorama (with its current camera) that stand on the matched
/// skyline: neither hidden nor duplicates, inside the picture, within `tol_px` pixels of
/// the photograph's skyline `sky` at their column. In the panorama's order; not owned.
std::vector<Hill *> skyline_candidates(Picture *pic, const PhotoSkyline &sky, double tol_px = 6.0);

/// When a labelled peak counts as surely the photograph's skyline tip above it.
struct SkylineTipRule {
  /// The tip (the skyline's highest point at full resolution, find_skyline_summit) lies
  /// within this many pixels of the projected summit, straight-line distance.
  double tip_px = 4.0;
  /// A tip is the highest point of the skyline within this many pixels to either side of its
  /// column (a local maximum, least y); no other labelled peak may stand within this many
  /// columns of it, else the tip could be either's.
  double reach_px = 16.0;
  /// Confidence (0 … 1) the skyline's sample nearest the tip must reach.
  double min_conf = 0.3;
};

/// A labelled peak that stands on a tip of the photograph's skyline, with the tip's picture
/// position (pixels from the centre, x right, y down).
struct SkylineTip {
  Hill *hill = nullptr; ///< not owned: the panorama's
  double x = NAN, y = NAN;
};

/// The visible hills of `pic`'s panorama (its current camera; neither hidden, by the terrain
/// or the hidden test, nor duplicates; inside the picture: the labelled peaks) that `rule`
/// takes as sure on the skyline `sky` of `pic`'s pixels. In the panorama's order.
std::vector<SkylineTip> sure_skyline_peaks(Picture *pic, const PhotoSkyline &sky,
                                           const SkylineTipRule &rule = SkylineTipRule());

#endif
