// CalibrationReport: what the last fit of the view parameters to the known hills did and how well
// it agrees with them, for the control window and standard error.

#ifndef VARDEL_CALIBRATIONREPORT_H
#define VARDEL_CALIBRATIONREPORT_H

#include <cmath>
#include <string>
#include <vector>

/// Picture positions and residuals are pixels in the picture frame of Hill::x, Hill::y (right of
/// and below the picture centre). A residual is the user's position minus the position the fitted
/// camera projects the hill to.
struct CalibrationReport {
  struct Residual {
    std::string name; ///< the known hill's name
    double dx = NAN;  ///< pixels, placed − projected, to the right
    double dy = NAN;  ///< pixels, placed − projected, downward
    double r = NAN;   ///< pixels, hypot(dx, dy)
  };

  /// 0 when the fit succeeded (the result of Panorama::calibrate), 1 otherwise.
  int status = 1;
  /// Why the fit failed, one sentence without the "Calibration failed: " prefix; empty on success.
  std::string failure;
  /// Names of the fitted parameters in fitting order: "direction", "nick", "tilt", "focal length",
  /// "k0", "k1", "x0". Parameters not named kept their values.
  std::vector<std::string> fitted;
  /// One entry per known hill, in the order of the known hills; empty when the fit failed before
  /// it had a result.
  std::vector<Residual> residuals;
  /// Root mean square of the residuals' r, pixels; NaN without residuals.
  double rms = NAN;
  /// Predicted uncertainty of the labels the user did not place, pixels (typical over the
  /// picture), from the hills the user placed (not those still where the camera put them,
  /// Hill::placed_by_camera); NaN when it could not be estimated (fewer than 3 such hills).
  double label_uncertainty = NAN;
  /// Plain-language warnings, each one sentence (too few or badly spread hills, a hill whose
  /// residual stands out, hills in a narrow band, ...).
  std::vector<std::string> warnings;
  /// Names of the known hills whose residual stands out from where the others put them (the
  /// fit without the hill misses it by more than 5 px and 4 times the others' residuals):
  /// likely misidentified or misplaced. Most standing out first; each also has its warning.
  std::vector<std::string> misidentified;

  /// The report as lines of text: on failure "Calibration failed: <reason>" first; then the
  /// fitted parameters, each hill's residual, the RMS, the label uncertainty and the warnings.
  std::string text() const;
};

#endif
