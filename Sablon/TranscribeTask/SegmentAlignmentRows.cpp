/*
 * Builds a matrix with one alignment row per segment token by copying the matching rows of the
 * decoder's matrix. Each segment is first located in the result tokens, searching forward from the
 * end of the previous one. The positions found are then shifted by the prompt offset to give
 * source rows.
 */
#include "Sablon/TranscribeTask/SegmentAlignmentRows.hpp"

#include <algorithm>
#include <cstring>

namespace Sablon {

namespace {

// Position in the result of each segment token.
std::vector<std::int64_t> resultPositions(std::span<const std::int64_t> resultTokens,
                                          const std::vector<TranscriptionSegment>& segments) {
    std::vector<std::int64_t> positions;
    std::size_t cursor = 0;
    for (const auto& segment : segments) {
        // The cursor can run past the end after a segment that was not found, so it is capped
        // before forming the iterator.
        const auto from = resultTokens.begin() + static_cast<std::ptrdiff_t>(std::min(cursor, resultTokens.size()));
        const auto found = std::search(from, resultTokens.end(), segment.tokens.begin(), segment.tokens.end());
        // For result tokens 90, 10, 11, 12, 13 and segments (10, 11) and (12, 13), the positions
        // are 1, 2, 3, 4. Searching from the cursor keeps a repeated phrase from matching its
        // earlier occurrence. A segment that is not found leaves the cursor where it was.
        if (found != resultTokens.end() || segment.tokens.empty()) {
            cursor = static_cast<std::size_t>(found - resultTokens.begin());
        }
        for (std::size_t index = 0; index < segment.tokens.size(); ++index) {
            positions.push_back(static_cast<std::int64_t>(cursor + index));
        }
        cursor += segment.tokens.size();
    }
    return positions;
}

}  // namespace

Platform::ML::MultiArray segmentAlignmentRows(const Platform::ML::MultiArray& alignmentWeights,
                                              std::int64_t firstResultRow, std::span<const std::int64_t> resultTokens,
                                              const std::vector<TranscriptionSegment>& segments) {
    using Platform::ML::Float16;
    const auto& shape = alignmentWeights.shape();
    const std::int64_t columns = shape.empty() ? 0 : shape.back();
    // Leading dimensions are folded into rows: a shape of 1 x 224 x 1500 gives 224 rows of 1500
    // columns. An empty shape or zero columns gives no source rows, which also avoids dividing by
    // zero.
    const std::int64_t sourceRows = columns > 0 ? alignmentWeights.count() / columns : 0;
    const auto positions = resultPositions(resultTokens, segments);

    Platform::ML::MultiArray rows({static_cast<std::int64_t>(positions.size()), columns},
                                  Platform::ML::MultiArrayDataType::float16);
    const auto source = alignmentWeights.values<Float16>();
    auto* target = rows.mutableDataPointer<Float16>();
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::int64_t row = firstResultRow + positions[k];
        // Positions guessed for a segment that was not found may lie outside the source. Skipping
        // them avoids an out-of-bounds read, and target row k still belongs to token k.
        if (row < 0 || row >= sourceRows) continue;
        std::memcpy(target + static_cast<std::int64_t>(k) * columns, source.data() + row * columns,
                    static_cast<std::size_t>(columns) * sizeof(Float16));
    }
    return rows;
}

}  // namespace Sablon
