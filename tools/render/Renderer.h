// Renderer: one picture of the scene through the true camera: the panorama of the bearings
// and elevation angles the camera needs, sampled through the camera's exact inverse.

#ifndef VARDEL_RENDER_RENDERER_H
#define VARDEL_RENDER_RENDERER_H

#include "GroundMarch.h"
#include "RenderCamera.h"
#include "ScenePanorama.h"

#include <vector>

class Renderer {
public:
  /// The sight lines, terrain and shader must outlive the renderer.
  Renderer(const RenderCamera &camera, const SightLines &sight, Terrain *terrain,
           const Shader &shader);

  /// Renders the picture: `rgb` gets width × height × 3 bytes (rows from the top, each from
  /// the left; 0…255 per component), `mask`, when not null, width × height bytes of ground
  /// coverage (0 sky, 255 ground, between at the skyline). Pixels that show no direction
  /// (beyond the lens distortion's reach) are black and count as sky.
  void render(std::vector<unsigned char> *rgb, std::vector<unsigned char> *mask);

  /// The panorama grid that covers every direction the camera shows, with cells `oversample`
  /// times smaller than the smallest angle one pixel spans along either axis of the panorama.
  static PanoramaGrid grid_for(const RenderCamera &camera, double oversample);

private:
  RenderCamera camera;
  const SightLines &sight;
  Terrain *terrain;
  const Shader &shader;
};

#endif
