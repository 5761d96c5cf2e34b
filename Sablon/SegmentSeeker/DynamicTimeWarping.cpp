/*
 * Aligns the rows of a weight matrix with its columns by dynamic time warping. dynamicTimeWarping
 * fills a cost table and records in a TraceMatrix which neighbour each cell was reached from;
 * backtrace then follows those records from the last cell to the origin and returns the paired row
 * and column indices. Weights are subtracted from the cost, so the path is drawn to high ones.
 */
#include <algorithm>
#include <limits>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"

namespace Sablon {

WarpingPath SegmentSeeker::dynamicTimeWarping(const Platform::ML::MultiArray& matrix) const {
    if (matrix.shape().size() != 2) throw FendralCore::ZovozazOrezi::segmentingFailed("Invalid alignment matrix shape");
    const std::int64_t rows = matrix.shape()[0];
    const std::int64_t columns = matrix.shape()[1];
    const std::int64_t width = columns + 1;

    // The extra row and column stay infinite except at the origin, so the first matrix cell is
    // entered diagonally from there and a path cannot start elsewhere.
    std::vector<double> cost(static_cast<std::size_t>((rows + 1) * width), std::numeric_limits<double>::infinity());
    const auto costAt = [&](std::int64_t row, std::int64_t column) -> double& {
        return cost[static_cast<std::size_t>(row * width + column)];
    };
    TraceMatrix trace(rows + 1, width);
    costAt(0, 0) = 0;
    for (std::int64_t column = 1; column <= columns; ++column) trace.at(0, column) = TraceStep::left;
    for (std::int64_t row = 1; row <= rows; ++row) trace.at(row, 0) = TraceStep::up;

    for (std::int64_t row = 1; row <= rows; ++row) {
        for (std::int64_t column = 1; column <= columns; ++column) {
            // The table is shifted by one against the matrix: row 2, column 3 with 4 matrix
            // columns reads value 1 * 4 + 2 = 6.
            const double weight = matrix.valueAt((row - 1) * columns + (column - 1));
            const double diagonal = costAt(row - 1, column - 1) - weight;
            const double up = costAt(row - 1, column) - weight;
            const double left = costAt(row, column - 1) - weight;
            // Diagonal and up must be strictly lower than both others; a tie for the lowest goes
            // to left.
            if (diagonal < up && diagonal < left) {
                costAt(row, column) = diagonal;
                trace.at(row, column) = TraceStep::diagonal;
            } else if (up < diagonal && up < left) {
                costAt(row, column) = up;
                trace.at(row, column) = TraceStep::up;
            } else {
                costAt(row, column) = left;
                trace.at(row, column) = TraceStep::left;
            }
        }
    }
    return backtrace(trace);
}

WarpingPath SegmentSeeker::backtrace(const TraceMatrix& trace) const {
    WarpingPath path;
    if (trace.rows == 0 || trace.columns == 0) return path;
    std::int64_t row = trace.rows - 1;
    std::int64_t column = trace.columns - 1;
    while (row > 0 || column > 0) {
        path.textIndices.push_back(row - 1);
        path.timeIndices.push_back(column - 1);
        // The edges lead straight back to the origin whatever they hold, so every step stays inside.
        TraceStep step = row == 0 ? TraceStep::left : column == 0 ? TraceStep::up : trace.at(row, column);
        if (step == TraceStep::unset) step = TraceStep::diagonal;
        // A step cannot be both left and up, so each pass lowers at least one index and the loop
        // ends.
        if (step != TraceStep::left) --row;
        if (step != TraceStep::up) --column;
    }
    std::reverse(path.textIndices.begin(), path.textIndices.end());
    std::reverse(path.timeIndices.begin(), path.timeIndices.end());
    return path;
}

}  // namespace Sablon
