#pragma once

#include <string>

namespace mivu::platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    // Half-open on the far edges, as CoreGraphics tests containment.
    bool contains(Point p) const {
        return size.width > 0 && size.height > 0 && p.x >= minX() && p.x < maxX() &&
               p.y >= minY() && p.y < maxY();
    }
};

// Text forms as Foundation writes them: "{x, y}", "{w, h}", "{{x, y}, {w, h}}".
std::string toString(Point point);
std::string toString(Size size);
std::string toString(Rect rect);

}  // namespace mivu::platform
