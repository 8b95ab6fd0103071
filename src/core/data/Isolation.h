// Isolation: for every hill of a data file, the distance to the nearest higher one.

#ifndef VARDEL_ISOLATION_H
#define VARDEL_ISOLATION_H

#include <cstddef>
#include <vector>

/// One hill for hill_isolation: its earth-centred position (geodesy::ecef), metres, and its
/// height, metres. A point with `use` false (a duplicate, a position that is no number) neither
/// gets an isolation nor counts as a higher hill.
struct IsolationPoint {
  double x, y, z;
  double height;
  bool use;
};

/// The isolation of each of `points`, metres: the great-circle distance on the sphere of the
/// mean earth radius (6371008.8 m) between the directions of the hill and of the nearest hill
/// that is strictly higher; +infinity for a hill with none higher (the highest of the file),
/// 0 for a point not used. The hills are searched through a k-d tree over their directions
/// whose nodes know their highest hill, so a hill costs about the logarithm of their number.
/// The result depends only on the points, not on their order.
std::vector<float> hill_isolation(const std::vector<IsolationPoint> &points);

#endif
