// ScenePanorama: a cylindrical panorama of the scene, bearing by elevation angle, rendered by
// marching the ground along every bearing and shading what is seen.

#ifndef VARDEL_RENDER_SCENEPANORAMA_H
#define VARDEL_RENDER_SCENEPANORAMA_H

#include "GroundMarch.h"
#include "Shader.h"
#include "SightLines.h"
#include "Terrain.h"

#include <vector>

/// Column c shows the bearing alph0 + c · d_alph, row r the elevation angle nick0 + r · d_nick
/// (radians; rows grow upward). With `full_circle` the columns cover exactly 2π and wrap.
struct PanoramaGrid {
  double alph0 = 0, d_alph = 1e-3;
  int ncols = 0;
  double nick0 = 0, d_nick = 1e-3;
  int nrows = 0;
  bool full_circle = false;
};

class ScenePanorama {
public:
  /// Keeps references to the sight lines, terrain and shader, which must outlive it.
  ScenePanorama(const SightLines &sight, Terrain *terrain, const Shader &shader,
                const PanoramaGrid &grid,
                const GroundMarch::Options &march = GroundMarch::Options());
  /// Marches and shades every column.
  void render();
  /// Colour (0…1) and ground coverage (0 sky … 1 ground) in the direction of bearing `alph`
  /// and elevation angle `a_nick` (radians), bilinear between cells; directions outside the
  /// grid take the nearest edge.
  void sample(double alph, double a_nick, float rgb[3], float *cover) const;
  const PanoramaGrid &get_grid() const { return grid; }

private:
  void render_column(int c);

  const SightLines &sight;
  Terrain *terrain;
  const Shader &shader;
  PanoramaGrid grid;
  GroundMarch march;
  std::vector<float> cells; ///< per cell r, g, b, coverage; column-major, row 0 lowest
};

#endif
