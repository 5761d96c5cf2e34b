/*
 * Turns token ids into [0, 0, t] indexes and writes −infinity at such indexes, so a filter can
 * prepare its list once and apply it to many logits arrays.
 */
#include "Sablon/LogitsFilters/TokenIndexes.hpp"

#include <limits>

#include "FendralCore/MultiArray/MultiArrayFill.hpp"
#include "Sablon/LogitsFilters/LogitsFiltering.hpp"
#include "Sablon/LogitsFilters/LogitsValues.hpp"

namespace Sablon {

using Platform::ML::MultiArray;

namespace {

// The rank is compared first, so the loop never reads past the end of `shape`.
bool liesInside(const MultiArray::Shape& index, const MultiArray::Shape& shape) {
    if (index.size() != shape.size()) return false;
    for (std::size_t axis = 0; axis < index.size(); ++axis) {
        if (index[axis] < 0 || index[axis] >= shape[axis]) return false;
    }
    return true;
}

}  // namespace

std::vector<MultiArray::Shape> tokenIndexes(std::span<const std::int64_t> tokens) {
    std::vector<MultiArray::Shape> indexes;
    indexes.reserve(tokens.size());
    for (const auto token : tokens) indexes.push_back({0, 0, token});
    return indexes;
}

void suppressIndexes(MultiArray& logits, const std::vector<MultiArray::Shape>& indexes) {
    const auto& shape = logits.shape();
    const auto& strides = logits.strides();
    // Generic over the element type, so both precisions share the bounds check; the strides turn
    // an index into an element offset, and a duplicate index merely writes the same value again.
    const auto suppress = [&](auto* elements, auto value) {
        for (const auto& index : indexes) {
            if (liesInside(index, shape)) elements[FendralCore::linearOffset(index, strides)] = value;
        }
    };
    if (isHalfPrecision(logits)) {
        suppress(logits.mutableDataPointer<Platform::ML::Float16>(), suppressedLogit);
    } else {
        suppress(logits.mutableDataPointer<float>(), -std::numeric_limits<float>::infinity());
    }
}

}  // namespace Sablon
