// The text form of a calibration report.

#include "CalibrationReport.h"

#include <cstdio>

namespace {

// `fmt` must consume exactly one double; output beyond 63 characters is cut. "%.1f px" with
// 3.14159 gives "3.1 px".
std::string format(const char *fmt, double v) {
  char buf[64];
  snprintf(buf, sizeof(buf), fmt, v);
  return buf;
}

} // namespace

// A failure adds only its own line: sections filled before a late failure, such as residuals,
// still follow it.
std::string CalibrationReport::text() const {
  std::string out;
  if (status != 0)
    out += "Calibration failed: " + failure + "\n";
  if (!fitted.empty()) {
    out += "Fitted:";
    for (size_t i = 0; i < fitted.size(); i++)
      out += (i ? ", " : " ") + fitted[i];
    out += "\n";
  }
  for (const Residual &res : residuals)
    out += res.name + ": " + format("%.1f px", res.r) + "\n";
  // NaN marks a value never computed, so its line is left out.
  if (!std::isnan(rms))
    out += "RMS: " + format("%.2f px", rms) + "\n";
  if (!std::isnan(label_uncertainty))
    out += "Label uncertainty: " + format("%.1f px", label_uncertainty) + "\n";
  for (const std::string &w : warnings)
    out += "Warning: " + w + "\n";
  return out;
}
