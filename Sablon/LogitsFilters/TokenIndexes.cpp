/*
 * Translates token ids into positions in the logits and writes the suppressed score there. Filters
 * build their positions once and reuse them at every step, so the bounds check happens at writing
 * time, against the logits actually passed in.
 */
#include "Sablon/LogitsFilters/TokenIndexes.hpp"

#include "FendralCore/MultiArray/MultiArrayFill.hpp"
#include "Sablon/LogitsFilters/LogitsFiltering.hpp"

namespace Sablon {

using Platform::ML::MultiArray;

namespace {

bool liesInside(const MultiArray::Shape& index, const MultiArray::Shape& shape) {
    // A differing rank is refused first, which keeps the loop from reading past the end of
    // `shape`.
    if (index.size() != shape.size()) return false;
    for (std::size_t axis = 0; axis < index.size(); ++axis) {
        if (index[axis] < 0 || index[axis] >= shape[axis]) return false;
    }
    return true;
}

}  // namespace

// Does no range check and keeps duplicates; suppressIndexes() drops positions that don't fit.
std::vector<MultiArray::Shape> tokenIndexes(std::span<const std::int64_t> tokens) {
    std::vector<MultiArray::Shape> indexes;
    indexes.reserve(tokens.size());
    for (const auto token : tokens) indexes.push_back({0, 0, token});
    return indexes;
}

void suppressIndexes(MultiArray& logits, const std::vector<MultiArray::Shape>& indexes) {
    const auto& shape = logits.shape();
    const auto& strides = logits.strides();
    auto* elements = logits.mutableDataPointer<Platform::ML::Float16>();
    for (const auto& index : indexes) {
        // The check precedes the offset, as a bad index would write outside the buffer. With 10
        // tokens, id 9 is written and ids 10 and -1 are skipped.
        if (liesInside(index, shape)) elements[FendralCore::linearOffset(index, strides)] = suppressedLogit;
    }
}

}  // namespace Sablon
