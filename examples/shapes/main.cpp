/*
 * Builds a circle, a rectangle and a square on the stack, prints each through the shared describe,
 * then prints the sum of their areas.
 */
#include "circle.h"
#include "geometry.h"
#include "rectangle.h"

#include <iostream>
#include <vector>

int main()
{
    shapes::Circle circle(1.5);
    shapes::Rectangle rectangle(2.0, 3.0);
    // clampLength(-4.0) gives 0, so the square's side is 2.
    shapes::Square square(shapes::clampLength(-4.0) + 2.0);

    const std::vector<const shapes::Shape*> all{&circle, &rectangle, &square};
    for (const shapes::Shape* shape : all)
        shape->describe(std::cout);
    std::cout << "total area " << shapes::totalArea(all) << '\n';
    return 0;
}
