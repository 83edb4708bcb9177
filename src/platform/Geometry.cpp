#include "platform/Geometry.h"

#include <cstdio>

namespace mivu::platform {
namespace {
// Foundation prints each coordinate with 17 significant digits in %g style.
std::string pair(double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, "{%.17g, %.17g}", a, b);
    return text;
}
}  // namespace

std::string toString(Point point) {
    return pair(point.x, point.y);
}
std::string toString(Size size) {
    return pair(size.width, size.height);
}
std::string toString(Rect rect) {
    return "{" + toString(rect.origin) + ", " + toString(rect.size) + "}";
}

}  // namespace mivu::platform
