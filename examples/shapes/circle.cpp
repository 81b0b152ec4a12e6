/*
 * Builds a circle whose radius is clamped to at least zero, and reports its area and name.
 */
#include "circle.h"

#include "geometry.h"

namespace shapes {

Circle::Circle(double radius)
    : m_radius(clampLength(radius))
{
}

double Circle::area() const
{
    return 3.14159265358979 * m_radius * m_radius;
}

std::string Circle::name() const
{
    return "circle";
}

} // namespace shapes
