/*
 * Builds rectangles with both sides clamped to at least zero; a square passes its one side as
 * both, so it keeps the rectangle's area and changes only the name.
 */
#include "rectangle.h"

#include "geometry.h"

namespace shapes {

Rectangle::Rectangle(double width, double height)
    : m_width(clampLength(width))
    , m_height(clampLength(height))
{
}

double Rectangle::area() const
{
    return m_width * m_height;
}

std::string Rectangle::name() const
{
    return "rectangle";
}

Square::Square(double side)
    : Rectangle(side, side)
{
}

std::string Square::name() const
{
    return "square";
}

} // namespace shapes
