/*
 * Gives a search one key/value cache per row and keeps rows matched to sequences as the search
 * re-ranks them. The extra caches live in the decoding inputs, so a later object over the same
 * inputs finds them already allocated. Reassignment runs in two passes, keeping rows first and
 * copying second.
 */
#include "Sablon/TextDecoder/CacheRows.hpp"

#include <algorithm>
#include <cstring>

#include "FendralCore/MultiArray/MultiArrayCreation.hpp"

namespace Sablon {

using Platform::ML::Float16;
using Platform::ML::MultiArray;

CacheRows::CacheRows(DecodingInputs& inputs, std::int64_t rows) : inputs_(inputs), rows_(rows) {
    const auto& shape = inputs_.keyCache.shape();
    // The added 1 counts row 0. For 4 rows with one search cache already there, two more are
    // allocated.
    while (static_cast<std::int64_t>(inputs_.searchKeyCaches.size()) + 1 < rows_) {
        // Positions are written before they are unmasked, so the rows need no initial value.
        inputs_.searchKeyCaches.push_back(FendralCore::initMultiArray(shape, Platform::ML::MultiArrayDataType::float16, nullptr));
        inputs_.searchValueCaches.push_back(FendralCore::initMultiArray(shape, Platform::ML::MultiArrayDataType::float16, nullptr));
    }
}

MultiArray& CacheRows::keys(std::int64_t row) {
    return row == 0 ? inputs_.keyCache : inputs_.searchKeyCaches[static_cast<std::size_t>(row - 1)];
}

MultiArray& CacheRows::values(std::int64_t row) {
    return row == 0 ? inputs_.valueCache : inputs_.searchValueCaches[static_cast<std::size_t>(row - 1)];
}

std::vector<std::int64_t> CacheRows::assign(std::span<const std::int64_t> parentRows, std::int64_t filledPositions) {
    std::vector<bool> taken(static_cast<std::size_t>(rows_), false);
    // -1 marks a continuation still without a row. With 3 rows and parents 0, 0, 2, the first pass
    // yields 0, -1, 2; the second copies row 0 into row 1 and returns 0, 1, 2.
    std::vector<std::int64_t> assigned(parentRows.size(), -1);
    for (std::size_t i = 0; i < parentRows.size(); ++i) {
        const auto row = parentRows[i];
        if (!taken[static_cast<std::size_t>(row)]) {
            taken[static_cast<std::size_t>(row)] = true;
            assigned[i] = row;
        }
    }
    // Rows nobody continues are free; their parents' entries are no longer needed.
    std::int64_t free = 0;
    // Needs no more continuations than rows, so that a free one is left for each. Every parent's
    // row was taken in the first pass, so no copy overwrites a source.
    for (std::size_t i = 0; i < parentRows.size(); ++i) {
        if (assigned[i] != -1) continue;
        while (taken[static_cast<std::size_t>(free)]) ++free;
        taken[static_cast<std::size_t>(free)] = true;
        copyFilled(parentRows[i], free, filledPositions);
        assigned[i] = free;
    }
    return assigned;
}

void CacheRows::copyFilled(std::int64_t from, std::int64_t to, std::int64_t filledPositions) {
    const auto channels = inputs_.keyCache.shape()[1];
    const auto length = inputs_.keyCache.shape()[3];
    // Each channel's positions lie together, channels being `length` elements apart, so only the
    // filled start of each is copied. With length 8 and 3 filled positions, channel 2 starts at
    // element 16 and 6 bytes move.
    const auto bytes = static_cast<std::size_t>(filledPositions) * sizeof(Float16);
    const auto copy = [&](const MultiArray& source, MultiArray& destination) {
        const auto* from = source.dataPointer<Float16>();
        auto* to = destination.mutableDataPointer<Float16>();
        for (std::int64_t c = 0; c < channels; ++c) std::memcpy(to + c * length, from + c * length, bytes);
    };
    copy(keys(from), keys(to));
    copy(values(from), values(to));
}

}  // namespace Sablon
