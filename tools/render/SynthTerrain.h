// SynthTerrain: mountain terrain synthesised from a data file of peaks, with every summit of
// the file exactly at its listed position and height.

#ifndef VARDEL_RENDER_SYNTHTERRAIN_H
#define VARDEL_RENDER_SYNTHTERRAIN_H

#include "Noise.h"
#include "Terrain.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Hills;

/// How the terrain is made; the defaults give Alpine-looking mountains.
struct SynthOptions {
  double cell_arcsec = 2.0;     ///< grid spacing in latitude, arc seconds (about 62 m); the
                                ///< longitude spacing is the same length in metres
  double slope_min_deg = 34.0;  ///< faces of the gentlest mountain, degrees
  double slope_max_deg = 40.0;  ///< faces of the steepest mountain, degrees (ridges about
                                ///< 27° to 32°)
  double floor_fraction = 0.45; ///< valley floor as a fraction of the mean height of the
                                ///< peaks within about 5 km
  double floor_plain = 600.0;   ///< floor far from every peak, metres
  double detail = 200.0;        ///< amplitude of the fractal detail, metres
  double summit_clear = 20.0;   ///< metres by which a peak's flank near its summit stays
                                ///< above a neighbour's flank
  uint32_t seed = 1;            ///< seed of the fractal detail and of the mountains' shapes
};

/// The terrain is max(F, C_1, ..., C_n) + D, where
/// - C_i is the mountain of peak i: a pyramid-like cone with its apex at the peak, falling by
///   s_i(θ) metres per metre of horizontal distance r in the direction θ,
///   s_i(θ) = s_i · (1 + w₂ cos(2θ − a₂)) · (1 − w_r (1 − |sin(n (θ − a_r) / 2)|)),
///   with faces of slope s_i = tan(slope_min_deg…slope_max_deg) between n = 3 to 5 sharp ridges
///   that fall w_r = 25 % more gently, and a slight asymmetry w₂ = 6 %; s_i, n and the phases
///   come from a hash of the peak's position. Where two mountains meet they form a ridge or a
///   col. Where a neighbour's flank would reach up to a peak's flank within min(80 m, a third
///   of their distance) of the peak, the neighbour's flank is steepened in a lobe toward it
///   (a factor 1 + g cos⁴ of the angle off the lobe) so that it stays `summit_clear` metres
///   below there: a peak on a higher neighbour's flank keeps a summit of its own.
/// - F is the valley floor, smooth: floor_fraction times the weighted mean height of the peaks
///   around (Gaussian weights, σ = 5 km), fading to floor_plain away from the peaks, with a
///   gentle undulation, and never higher than 150 m below a peak within 4 km.
/// - D is the fractal detail: half smooth value noise (four octaves, 1.5 km down to 190 m
///   wavelength, three grid cells) and half ridged noise (crests and gullies, 1.2 km down to
///   150 m), of amplitude `detail` (less on the valley floor). It is zero within 80 m of every
///   summit and grows linearly over the next 600 m, more slowly than any flank falls, so no
///   point near a summit is higher than it: each summit is a strict local maximum at exactly
///   its listed height, highest within min(80 m, a third of the distance to the nearest other
///   peak).
/// Horizontal distances are taken on a sphere of radius 6371000 m in each peak's local
/// east-north plane. The field is sampled on a latitude-longitude grid, built lazily in tiles
/// of 64 × 64 cells as sight lines reach them, and looked up bilinearly; within 160 m of a
/// summit the exact field is blended in (alone within 80 m), so summits are exact although
/// they lie between grid nodes. Outside the peaks' bounding box plus 15 km the terrain is the
/// floor alone.
class SynthTerrain : public Terrain {
public:
  /// Builds the terrain for the hills of `peaks` (latitude, longitude in radians, height in
  /// metres; track points and duplicates count like any other peak). The list is read here
  /// only. With no hills the terrain is the plain floor everywhere.
  SynthTerrain(const Hills *peaks, const SynthOptions &opt = SynthOptions());
  ~SynthTerrain() override;

  double height(double phi, double lam) override;
  double height_slope(double phi, double lam, double *dh_east, double *dh_north) override;
  double max_height() const override { return max_h; }
  const char *describe() const override { return description.c_str(); }

  /// The valley floor F at (phi, lam), metres.
  double floor_height(double phi, double lam) const;
  /// Builds the tiles farther than `radius` metres from (phi, lam) (radians) from every
  /// second node, as a grid of twice the spacing without the finest octave of the detail:
  /// sight lines from there see them too small to tell. Summits stay exact. Set before the
  /// first lookup; without it every tile is fine.
  void set_focus(double phi, double lam, double radius);
  /// Number of tiles built so far (for tests of the lazy building).
  int tiles_built() const { return built; }

private:
  struct Lobe {
    double ux, uy; ///< unit vector east, north toward the peak it spares
    double g;      ///< relative steepening in that direction
  };
  struct Cone {
    double phi, lam, h; ///< apex: radians, metres
    double m_east;      ///< metres per radian of longitude at the apex latitude
    double s;           ///< slope of the faces s_i
    double w2c, w2s;    ///< w₂ cos a₂, w₂ sin a₂
    int ridges;         ///< number of ridges n
    double rc, rs;      ///< cos a_r, sin a_r: the phase of the ridges
    double gentle;      ///< the gentlest slope in any direction
    double steep;       ///< the steepest, lobes included
    double reach2;      ///< square of the radius beyond which the cone is below the floor
    std::vector<Lobe> lobes;
    std::vector<int> rivals; ///< the cones (itself included) that can be highest within r_c
                             ///< of this apex
  };
  struct Tile {
    std::vector<float> z; ///< 67 × 67 node heights, row-major from the south-west node
    /// The apexes whose summit zone reaches each of the 64 × 64 cells: those of cell c are
    /// summits[start[c]] … summits[start[c + 1] − 1].
    std::vector<uint32_t> start;
    std::vector<int> summits;
  };

  double cone_height(const Cone &k, double phi, double lam, double *r2) const;
  /// max(F, cones of tile t) at (phi, lam) and the squared distance to the nearest apex.
  double exact_height(int t, double phi, double lam, double *rmin2) const;
  /// The exact field near a summit: max(F, the rivals of cone i) at (phi, lam).
  double summit_height(int i, double phi, double lam) const;
  Tile *tile(int tx, int ty);
  /// Whether tile (tx, ty) lies beyond the focus radius.
  bool far_tile(int tx, int ty) const;
  void build_tile(int tx, int ty, Tile *t);
  /// The height; and its slope unless dh_east is null.
  double lookup(double phi, double lam, double *dh_east, double *dh_north);

  Noise noise;
  SynthOptions opt;
  std::vector<Cone> cones;
  double max_h;
  std::string description;

  // The valley floor on a coarse grid of about 2 km.
  double f_phi0 = 0, f_lam0 = 0, f_dphi = 1, f_dlam = 1;
  int f_nx = 0, f_ny = 0;
  std::vector<double> f_node;

  // The fine grid: nodes at phi0 + iy·dphi, lam0 + ix·dlam.
  double phi0 = 0, lam0 = 0, dphi = 1, dlam = 1;
  double x_scale = 1;   ///< metres per radian of longitude at the grid's middle latitude
  int ntx = 0, nty = 0; ///< tiles east and north
  std::vector<std::vector<int>> tile_cones;   ///< per tile: the cones that reach it
  std::vector<std::vector<int>> tile_summits; ///< per tile: the apexes near enough to blend
  std::vector<std::unique_ptr<Tile>> tiles;   ///< null until built
  int built = 0;
  double focus_phi = 0, focus_lam = 0, focus_radius = HUGE_VAL;
};

#endif
