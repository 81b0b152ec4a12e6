/*
 * Declares a rectangle whose width and height are visible to subclasses, and a square that reuses
 * its area and overrides only its name.
 */
#pragma once

#include "shape.h"

namespace shapes {

class Rectangle : public Shape {
public:
    Rectangle(double width, double height);

    double area() const override;
    std::string name() const override;

protected:
    double m_width;
    double m_height;
};

class Square : public Rectangle {
public:
    explicit Square(double side);

    std::string name() const override;
};

} // namespace shapes
