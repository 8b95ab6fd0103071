// The terrain as a panorama shows it: the viewpoint put on the ground, the terrain's skyline
// and its nearer ridges in picture coordinates. Above both Panorama and LineOfSight, whose
// horizon it projects with the panorama's view.

#ifndef VARDEL_TERRAINVIEW_H
#define VARDEL_TERRAINVIEW_H

#include <vector>

class Panorama;

/// Puts the viewpoint of `pan` on its terrain when the viewpoint has no height (NaN) or one
/// below the ground + 2 m: its height becomes ground_eye_height (a stage-1 update). True when
/// it did; false without a terrain, where the terrain has no data, or when the height stands.
bool stand_on_terrain(Panorama *pan);

/// The terrain's silhouette in the picture of `pan` (with a terrain set): for every sample of
/// the horizon's silhouette (Horizon::silhouette, every silhouette_step radians of bearing)
/// inside the view sector, the picture position (pixels from the centre, x right, y down) of
/// that bearing at the silhouette's elevation, in order of growing x for a rectilinear or
/// cylindrical view; a line through them follows the model's sky/ground boundary column by
/// column. A bearing without terrain, or outside the view, ends a run: a pair of NaNs
/// separates runs. Empty without a terrain. With `dist`, it gets the horizontal distance in
/// metres of the ground that forms each point (Horizon::silhouette_distance; NaN for a pair of
/// NaNs), one value per point.
std::vector<double> terrain_skyline(Panorama *pan, std::vector<double> *dist = nullptr);

/// The nearer ridges (Horizon::ridges) in the picture of `pan`, as segments: each crest joined
/// to the crest of the next bearing bin that lies within 10 % (at least 300 m) of its distance
/// and within three bin widths of its elevation, at the bins' centre bearings, as x0, y0, x1, y1
/// (picture pixels from the centre, x right, y down) followed by a pair of NaNs. Segments with an
/// end outside the view are left out. Empty without a terrain.
std::vector<double> terrain_ridges(Panorama *pan);

#endif
