/*
 * Clamps negative lengths to zero and sums the areas of a list of shapes through their virtual
 * area.
 */
#include "geometry.h"

#include "shape.h"

namespace shapes {

double clampLength(double length)
{
    return length < 0.0 ? 0.0 : length;
}

double totalArea(const std::vector<const Shape*>& all)
{
    double sum = 0.0;
    for (const Shape* shape : all)
        sum += shape->area();
    return sum;
}

} // namespace shapes
