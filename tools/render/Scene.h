// Scene: a rendering job: the data file, the viewpoint, the true camera, the terrain and the
// look, set up from the tool's options; renders the picture and computes its truth.

#ifndef VARDEL_RENDER_SCENE_H
#define VARDEL_RENDER_SCENE_H

#include "ImageMetaData.h"
#include "Panorama.h"
#include "RenderCamera.h"
#include "Shader.h"
#include "SightLines.h"
#include "SynthTerrain.h"
#include "TruthFile.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

/// Everything the command line of vardel-render sets, with its defaults. Angles in degrees,
/// heights in metres, lengths of the lens in millimetres. NaN marks what is not given.
struct RenderOptions {
  std::string data_file; ///< the data file of peaks (required)
  std::string grid_file; ///< ESRI ASCII grid; empty: terrain synthesised from the data file
  std::string viewpoint; ///< name of a peak of the data file, or empty
  double latitude = NAN, longitude = NAN; ///< the viewpoint when no name is given
  double height = NAN; ///< camera height; default the peak's, or 2 m above the ground
  int width = 1600, height_px = 1067; ///< picture size, pixels
  int projection = 0;                 ///< 0 rectilinear, 1 cylindrical
  double direction = NAN;             ///< bearing of the picture centre (required)
  double nick = 0, tilt = 0;
  double focal_length_35mm = 50; ///< scale = width × this / 35
  double scale = NAN;            ///< pixels; given, it replaces the focal length
  double k0 = 0, k1 = 0, x0 = 0;
  SynthOptions synth;
  ShadeOptions shade;
};

class Scene {
public:
  Scene() {}
  /// Loads the data file (and the grid), sets the viewpoint and the camera. Every camera value
  /// is rounded to six decimals first, the precision of the parameter record, so a picture's
  /// record describes its pixels exactly. 0 on success; 1 with one line on standard error.
  int setup(const RenderOptions &opt);

  /// Renders the picture (see Renderer::render).
  void render(std::vector<unsigned char> *rgb, std::vector<unsigned char> *mask);
  /// The truth: the camera, and every peak of the data file the camera shows inside the
  /// picture (0 ≤ width/2 + x ≤ width − 1, likewise y) in front of it and that no ground
  /// nearer than it reaches up to, at the picture position the program computes for it.
  void truth(Truth *t);

  const RenderCamera &camera() const { return cam; }
  /// The camera as the parameter record holds it (viewpoint, angles in degrees, focal length
  /// for 35 mm film, projection type, distortion).
  const ImageMetaData &record() const { return meta; }
  Terrain *terrain() { return ground.get(); }
  Panorama &panorama() { return pano; }
  const SightLines &sight() const { return *lines; }
  const Shader &shader() const { return *look; }

private:
  Panorama pano;
  ImageMetaData meta;
  RenderCamera cam;
  std::unique_ptr<Terrain> ground;
  std::unique_ptr<SightLines> lines;
  std::unique_ptr<Shader> look;
  std::string data_name;
};

#endif
