#include "HeaderBarPixels.hpp"

#include <algorithm>

namespace tarrow::testing {

namespace {

// Far enough down for any header bar; the rest is the page.
constexpr int headerSearchRows = 160;

// Blue well above red: the theme's accent, which nothing else near the header uses.
bool isAccent(Rgb pixel) { return pixel.blue > 170 && pixel.blue - pixel.red > 80; }

// Text, dimmed text included, against the light header bar.
bool isInk(Rgb pixel) { return (pixel.red * 299 + pixel.green * 587 + pixel.blue * 114) / 1000 < 170; }

bool rowHasInk(const Screenshot& shot, int y) {
    for (int x = shot.width / 6; x < shot.width * 5 / 6; ++x)
        if (isInk(shot.at(x, y))) return true;
    return false;
}

}  // namespace

std::optional<int> progressRow(const Screenshot& shot) {
    for (int y = 0; y < std::min(headerSearchRows, shot.height); ++y)
        if (progressReaches(shot, y, 12)) return y;
    return std::nullopt;
}

bool progressReaches(const Screenshot& shot, int row, int x) {
    // From just inside the window's frame.
    for (int column = 8; column <= x; ++column)
        if (!isAccent(shot.at(column, row))) return false;
    return true;
}

std::vector<RowBand> textLines(const Screenshot& shot, int top, int bottom) {
    std::vector<RowBand> lines;
    bool inLine = false;
    for (int y = top; y < bottom; ++y) {
        const bool ink = rowHasInk(shot, y);
        if (ink && !inLine) lines.push_back({y, y});
        if (ink) lines.back().last = y;
        inLine = ink;
    }
    return lines;
}

bool sameRows(const Screenshot& left, const Screenshot& right, RowBand band) {
    if (left.width != right.width) return false;
    const auto begin = static_cast<std::size_t>(band.first) * left.width;
    const auto end = static_cast<std::size_t>(band.last + 1) * left.width;
    return std::equal(left.pixels.begin() + begin, left.pixels.begin() + end, right.pixels.begin() + begin);
}

}  // namespace tarrow::testing
