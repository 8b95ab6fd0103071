// LensProfile: the lens database lookup and the conversion of its distortion models into the
// program's k0, k1.
//
// Notation
//   r      distance from the picture centre on the tangent plane, in units of the focal length
//          (tan of the angle off the axis): the program's U, w of the rectilinear model
//   D(r)   = 1 + k0 · r² + k1 · r⁴, the program's distortion: a direction at r appears at
//          scale · r · D(r) pixels from the centre
//   N      the database's normalised unit, millimetres on the picture plane: half the shorter
//          side of the calibration sensor, N = (√(36² + 24²) / 2) / √(a² + 1) / c with a the
//          calibration's aspect ratio and c its crop factor (as lensfun's modifier computes it)
//   s      = f / N, f the focal length in mm: r_u = s · r
//   f_px   the focal length in pixels of the picture: f · c_p · √(W² + H²) / √(36² + 24²) with
//          c_p the camera's crop factor (the picture spans the sensor's diagonal)
//   P(r_u) = r_d / r_u of the database's model (LensProfile.h)
// A direction at r appears at f_px · r · P(s · r) pixels from the centre by the database.

#include "LensProfile.h"

#include <exiv2/exiv2.hpp>
#include <gsl/gsl_multifit.h>
#include <lensfun.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const double film_diagonal_mm = 43.266615305567875; // √(36² + 24²), the 35 mm frame

// The grid over a quarter of the frame on which ptlens is fitted (the model is radial, so the
// other quarters repeat it): cell centres, grid × grid of them.
const int fit_grid = 48;

std::string format_focal(double f) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%.1f", f);
  return buf;
}

} // namespace

int convert_lens_distortion(LensModel model, const double terms[3], const LensFrame &frame,
                            LensDistortion *out) {
  for (int i = 0; i < 3; i++)
    if (!std::isfinite(terms[i]))
      return 1;
  const double s = frame.s;
  if (!(std::isfinite(s) && s > 0 && frame.half_w > 0 && frame.half_h > 0 &&
        std::isfinite(frame.half_w) && std::isfinite(frame.half_h) && frame.f_px > 0))
    return 1;

  switch (model) {
  case LensModel::poly5:
    out->k0 = terms[0] * s * s;
    out->k1 = terms[1] * s * s * s * s;
    out->exact = true;
    out->max_error_px = out->rms_error_px = 0.0;
    return 0;
  case LensModel::poly3:
    // r · (1 − k + k · s² r²) = (1 − k) · r · (1 + k · s² / (1 − k) · r²).
    if (!(terms[0] < 1.0))
      return 1;
    out->k0 = terms[0] * s * s / (1.0 - terms[0]);
    out->k1 = 0.0;
    out->exact = true;
    out->max_error_px = out->rms_error_px = 0.0;
    return 0;
  case LensModel::ptlens: break;
  }

  // ptlens: y(r) = r · P(s · r) ≈ c1 · r + c3 · r³ + c5 · r⁵ in least squares over the grid;
  // then scale factor c1, k0 = c3 / c1, k1 = c5 / c1.
  const double a = terms[0], b = terms[1], c = terms[2], d = 1.0 - a - b - c;
  const int n = fit_grid * fit_grid;
  gsl_matrix *X = gsl_matrix_alloc(n, 3);
  gsl_vector *y = gsl_vector_alloc(n);
  gsl_vector *coef = gsl_vector_alloc(3);
  gsl_matrix *cov = gsl_matrix_alloc(3, 3);
  gsl_multifit_linear_workspace *work = gsl_multifit_linear_alloc(n, 3);
  int row = 0;
  for (int i = 0; i < fit_grid; i++) {
    for (int j = 0; j < fit_grid; j++, row++) {
      const double u = (i + 0.5) / fit_grid * frame.half_w;
      const double v = (j + 0.5) / fit_grid * frame.half_h;
      const double r = std::hypot(u, v), ru = s * r;
      gsl_matrix_set(X, row, 0, r);
      gsl_matrix_set(X, row, 1, r * r * r);
      gsl_matrix_set(X, row, 2, r * r * r * r * r);
      gsl_vector_set(y, row, r * (((a * ru + b) * ru + c) * ru + d));
    }
  }
  double chisq = 0.0;
  const int status = gsl_multifit_linear(X, y, coef, cov, &chisq, work);
  const double c1 = gsl_vector_get(coef, 0), c3 = gsl_vector_get(coef, 1),
               c5 = gsl_vector_get(coef, 2);
  double max_err = 0.0, sum_sq = 0.0;
  for (row = 0; row < n; row++) {
    const double r = gsl_matrix_get(X, row, 0);
    const double e = std::fabs(gsl_vector_get(y, row) - r * (c1 + r * r * (c3 + r * r * c5)));
    max_err = std::max(max_err, e);
    sum_sq += e * e;
  }
  gsl_multifit_linear_free(work);
  gsl_matrix_free(cov);
  gsl_vector_free(coef);
  gsl_vector_free(y);
  gsl_matrix_free(X);
  if (status != 0 || !(c1 > 0) || !std::isfinite(c3) || !std::isfinite(c5))
    return 1;
  out->k0 = c3 / c1;
  out->k1 = c5 / c1;
  out->exact = false;
  out->max_error_px = max_err * frame.f_px;
  out->rms_error_px = std::sqrt(sum_sq / n) * frame.f_px;
  return 0;
}

// ---- the database -------------------------------------------------------------------------

namespace {

// The database, loaded on first use and kept for the life of the process; its queries run
// under the lock, as lensfun's objects are not documented as safe for threads.
std::mutex database_lock;
lfDatabase *database() {
  static lfDatabase *db = [] {
    lfDatabase *d = lf_db_new();
    if (d && lf_db_load(d) != LF_NO_ERROR) {
      lf_db_destroy(d);
      d = nullptr;
    }
    return d;
  }();
  return db;
}

// `s` in lower case without white space, for comparing maker names as the database does
// (without regard to case or spacing), with the one XML entity a maker name may hold.
std::string folded(const std::string &s) {
  std::string t;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '&' && s.compare(i, 5, "&amp;") == 0) {
      t.push_back('&');
      i += 4;
    } else if (!isspace(static_cast<unsigned char>(s[i]))) {
      t.push_back(static_cast<char>(tolower(static_cast<unsigned char>(s[i]))));
    }
  }
  return t;
}

// Whether a file of the database may name the camera maker `make`: each folder the database is
// loaded from (the system's, the updates' and the user's) is read as text, and the names of its
// <maker> elements are compared with `make` without regard to case and spacing (one containing
// the other counts). Loading the database itself parses its 3.7 MB of XML, about 85 ms, which
// every picture of a camera the database does not know (the renderer's, most phones) would pay
// on every load; a camera lookup can only succeed where its maker is named. True when the
// system folder cannot be read (the lookup then decides).
bool database_may_know(const std::string &make) {
  const std::string want = folded(make);
  std::vector<std::string> folders = {"/usr/share/lensfun/version_1",
                                      "/var/lib/lensfun-updates/version_1"};
  const char *data = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  const std::string user = data && data[0] == '/'   ? std::string(data)
                           : home && home[0] == '/' ? std::string(home) + "/.local/share"
                                                    : "";
  if (!user.empty()) {
    folders.push_back(user + "/lensfun");
    folders.push_back(user + "/lensfun/updates/version_1");
  }
  bool system_read = false;
  for (size_t f = 0; f < folders.size(); f++) {
    DIR *d = opendir(folders[f].c_str());
    if (!d)
      continue;
    system_read |= f == 0;
    bool found = false;
    while (const dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (found || name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0)
        continue;
      std::ifstream in(folders[f] + "/" + name);
      std::stringstream buffer;
      buffer << in.rdbuf();
      const std::string text = buffer.str();
      for (size_t at = text.find("<maker"); !found && at != std::string::npos;
           at = text.find("<maker", at + 6)) {
        const size_t open = text.find('>', at), close = text.find("</maker>", at);
        if (open == std::string::npos || close == std::string::npos || close < open)
          break;
        const std::string m = folded(text.substr(open + 1, close - open - 1));
        found =
            !m.empty() && (m.find(want) != std::string::npos || want.find(m) != std::string::npos);
      }
    }
    closedir(d);
    if (found)
      return true;
  }
  return !system_read;
}

std::string trimmed(const char *s) {
  std::string t = s ? s : "";
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0'))
    t.pop_back();
  size_t b = t.find_first_not_of(' ');
  return b == std::string::npos ? "" : t.substr(b);
}

// Exif.Photo.LensModel of `file`, trimmed; empty when there is none or the file cannot be read.
std::string exif_lens_model(const char *file) {
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(file));
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(io).release());
#pragma GCC diagnostic pop
    if (!image)
      return "";
    image->readMetadata();
    const Exiv2::ExifData &exif = image->exifData();
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.LensModel"));
    if (it == exif.end())
      return "";
    return trimmed(it->toString().c_str());
  } catch (const Exiv2::AnyError &) {
  } catch (const std::exception &) {
  }
  return "";
}

} // namespace

int lens_database_distortion(const char *file, const char *make, const char *model, double focal_mm,
                             int width, int height, LensDistortion *out) {
  const std::string cam_make = trimmed(make), cam_model = trimmed(model);
  if (cam_make.empty() || cam_model.empty() || !(focal_mm > 0) || !std::isfinite(focal_mm) ||
      width < 1 || height < 1)
    return 1;
  const std::string lens_name = exif_lens_model(file);

  if (!database_may_know(cam_make))
    return 1;
  std::lock_guard<std::mutex> hold(database_lock);
  lfDatabase *db = database();
  if (!db)
    return 1;
  const lfCamera **cams = lf_db_find_cameras(db, cam_make.c_str(), cam_model.c_str());
  if (!cams)
    return 1;
  const lfCamera *cam = cams[0];
  const lfLens **lenses =
      lf_db_find_lenses_hd(db, cam, nullptr, lens_name.empty() ? nullptr : lens_name.c_str(), 0);
  const lfLens *lens = nullptr;
  // Without the lens's name only a single lens for the camera's mount is certain.
  if (lenses && (!lens_name.empty() || !lenses[1]))
    lens = lenses[0];
  int rc = 1;
  lfLensCalibDistortion calib;
  if (lens && lens->Type == LF_RECTILINEAR && cam->CropFactor > 0 && lens->CropFactor > 0 &&
      lens->AspectRatio > 0 &&
      lf_lens_interpolate_distortion(lens, static_cast<float>(focal_mm), &calib) &&
      calib.Model != LF_DIST_MODEL_NONE) {
    const double a = lens->AspectRatio;
    const double unit_mm = film_diagonal_mm / 2.0 / std::sqrt(a * a + 1.0) / lens->CropFactor;
    const double f_px = focal_mm * cam->CropFactor * std::hypot(width, height) / film_diagonal_mm;
    const LensFrame frame{focal_mm / unit_mm, 0.5 * width / f_px, 0.5 * height / f_px, f_px};
    const double terms[3] = {calib.Terms[0], calib.Terms[1], calib.Terms[2]};
    const LensModel m = calib.Model == LF_DIST_MODEL_POLY3   ? LensModel::poly3
                        : calib.Model == LF_DIST_MODEL_POLY5 ? LensModel::poly5
                                                             : LensModel::ptlens;
    if (convert_lens_distortion(m, terms, frame, out) == 0) {
      const char *names[] = {"poly3", "poly5", "ptlens"};
      std::string how = std::string(names[static_cast<int>(m)]) + ", ";
      if (out->exact) {
        how += "exact";
      } else {
        char buf[96];
        snprintf(buf, sizeof(buf), "fitted: error up to %.2f px, rms %.2f px", out->max_error_px,
                 out->rms_error_px);
        how += buf;
      }
      // The camera as "<maker> <model>", once when the model already starts with the maker.
      const std::string maker = trimmed(lf_mlstr_get(cam->Maker));
      std::string camera = trimmed(lf_mlstr_get(cam->Model));
      if (strncasecmp(camera.c_str(), maker.c_str(), maker.size()) != 0)
        camera = maker + " " + camera;
      out->description = camera + ", " + trimmed(lf_mlstr_get(lens->Model)) + " at " +
                         format_focal(focal_mm) + " mm (" + how + ")";
      rc = 0;
    }
  }
  lf_free(lenses);
  lf_free(cams);
  return rc;
}
