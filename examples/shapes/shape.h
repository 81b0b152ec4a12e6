/*
 * Declares the abstract shape: a required area, an overridable name and a printer.
 */
#pragma once

#include <ostream>
#include <string>

namespace shapes {

class Shape {
public:
    virtual ~Shape();

    virtual double area() const = 0;
    virtual std::string name() const;

    void describe(std::ostream& out) const;
};

} // namespace shapes
