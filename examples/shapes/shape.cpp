/*
 * Gives shapes a default name, and prints any shape's name and area through virtual calls.
 */
#include "shape.h"

namespace shapes {

Shape::~Shape() = default;

std::string Shape::name() const
{
    return "shape";
}

void Shape::describe(std::ostream& out) const
{
    out << name() << " of area " << area() << '\n';
}

} // namespace shapes
