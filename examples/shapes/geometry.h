#pragma once

#include <vector>

namespace shapes {

class Shape;

// Negative lengths make no sense for a shape; every constructor clamps them.
double clampLength(double length);

double totalArea(const std::vector<const Shape*>& all);

} // namespace shapes
