#pragma once

#include <cstdint>
#include <vector>

namespace Sablon {

// Step codes of a dynamic-time-warping trace: where each cell's cheapest path came from.
enum class TraceStep : std::int8_t { unset = -1, diagonal = 0, up = 1, left = 2 };

// A (rows × columns) grid of trace steps, row-major.
struct TraceMatrix {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::vector<TraceStep> steps{};

    TraceMatrix(std::int64_t rowCount, std::int64_t columnCount)
        : rows(rowCount), columns(columnCount), steps(static_cast<std::size_t>(rowCount * columnCount), TraceStep::unset) {}

    TraceStep& at(std::int64_t row, std::int64_t column) { return steps[static_cast<std::size_t>(row * columns + column)]; }
    TraceStep at(std::int64_t row, std::int64_t column) const {
        return steps[static_cast<std::size_t>(row * columns + column)];
    }
};

// Matching text (token) and time (frame) indices along the cheapest path, in path order.
struct WarpingPath {
    std::vector<std::int64_t> textIndices{};
    std::vector<std::int64_t> timeIndices{};

    friend bool operator==(const WarpingPath&, const WarpingPath&) = default;
};

}  // namespace Sablon
