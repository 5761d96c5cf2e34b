/*
 * Stores each step's alignment weights for each row in one flat buffer: record copies a row in and
 * marks its slot, and at hands back a view of that slot, or nothing if unmarked.
 */
#include "Sablon/TextDecoder/SearchAlignments.hpp"

#include <algorithm>
#include <stdexcept>

namespace Sablon {

using Platform::ML::Float16;

SearchAlignments::SearchAlignments(std::int64_t steps, std::int64_t rows)
    : steps_(steps), rows_(rows), recorded_(static_cast<std::size_t>(steps * rows), false) {}

std::size_t SearchAlignments::slot(std::int64_t step, std::int64_t row) const {
    if (step < 0 || step >= steps_ || row < 0 || row >= rows_) throw std::out_of_range("SearchAlignments: no such step or row");
    // Slots run row by row within a step: with 5 rows, step 2 and row 3 give 2 * 5 + 3 = 13.
    return static_cast<std::size_t>(step * rows_ + row);
}

void SearchAlignments::record(std::int64_t step, std::int64_t row, const Platform::ML::MultiArray& weights) {
    const auto& shape = weights.shape();
    if (weights.dataType() != Platform::ML::MultiArrayDataType::float16 || shape.size() != 2 || shape[0] != 1 ||
        (width_ != 0 && shape[1] != width_)) {
        throw std::out_of_range("SearchAlignments: alignment weights must be float16 [1, W] of one width");
    }
    const auto index = slot(step, row);
    // The first accepted weights fix the width and size the buffer for the whole window. It is not
    // resized again, so spans from at stay valid while later rows are recorded.
    if (width_ == 0) {
        width_ = shape[1];
        weights_.resize(static_cast<std::size_t>(steps_ * rows_ * width_));
    }
    const auto* source = weights.dataPointer<Float16>();
    std::copy_n(source, width_, weights_.begin() + static_cast<std::ptrdiff_t>(index) * width_);
    recorded_[index] = true;
}

std::optional<std::span<const Float16>> SearchAlignments::at(std::int64_t step, std::int64_t row) const {
    const auto index = slot(step, row);
    if (!recorded_[index]) return std::nullopt;
    return std::span<const Float16>(weights_).subspan(index * static_cast<std::size_t>(width_),
                                                      static_cast<std::size_t>(width_));
}

}  // namespace Sablon
