#include "platform/linux/MenuBarStruts.h"

#include <algorithm>
#include <limits>

namespace mivu::platform::linux {
namespace {
constexpr size_t kPartialValues = 12;
constexpr size_t kPlainValues = 4;
constexpr size_t kTop = 2;
constexpr size_t kTopStartX = 8;
constexpr size_t kTopEndX = 9;
}  // namespace

std::optional<TopStrut> topStrut(const std::vector<uint32_t>& strutPartial,
                                 const std::vector<uint32_t>& strut) {
    if (strutPartial.size() >= kPartialValues) {
        if (strutPartial[kTop] == 0) return std::nullopt;
        return TopStrut{static_cast<double>(strutPartial[kTop]),
                        static_cast<double>(strutPartial[kTopStartX]),
                        static_cast<double>(strutPartial[kTopEndX])};
    }
    if (strut.size() >= kPlainValues && strut[kTop] > 0) {
        return TopStrut{static_cast<double>(strut[kTop]), 0, std::numeric_limits<double>::max()};
    }
    return std::nullopt;
}

double menuBarHeight(const Rect& display, const std::vector<TopStrut>& struts) {
    double height = 0;
    for (const auto& strut : struts) {
        bool overColumns = strut.startX < display.maxX() && strut.endX >= display.minX();
        if (!overColumns) continue;
        height = std::max(height, std::min(strut.top - display.minY(), display.size.height));
    }
    return height;
}

}  // namespace mivu::platform::linux
