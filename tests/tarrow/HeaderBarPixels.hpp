#pragma once

#include <optional>
#include <vector>

#include "Screenshot.hpp"

namespace tarrow::testing {

// Rows [first, last] of a screenshot.
struct RowBand {
    int first = 0;
    int last = 0;
};

// The top row of the load progress indication: the accent colour along the window's left edge,
// at the top of the window.
std::optional<int> progressRow(const Screenshot& shot);

// Whether the progress indication on `row` reaches `x`.
bool progressReaches(const Screenshot& shot, int row, int x);

// The lines of text in rows [top, bottom), looked for in the middle of the window, where a
// header bar shows its title.
std::vector<RowBand> textLines(const Screenshot& shot, int top, int bottom);

// Whether two screenshots of the same size have the same pixels in `band`.
bool sameRows(const Screenshot& left, const Screenshot& right, RowBand band);

}  // namespace tarrow::testing
