/*
 * Declares a shape defined by one radius that overrides area and name.
 */
#pragma once

#include "shape.h"

namespace shapes {

class Circle : public Shape {
public:
    explicit Circle(double radius);

    double area() const override;
    std::string name() const override;

private:
    double m_radius;
};

} // namespace shapes
