/*
 * Checks which rows of the decoder's alignment matrix segmentAlignmentRows picks for the tokens of
 * a list of segments. The matrix carries its row numbers as values, so the picked rows can be read
 * back as numbers and compared with a table of cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sablon/TranscribeTask/SegmentAlignmentRows.hpp"

namespace Sablon {
namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;

constexpr std::int64_t columns = 3;

// Row r of the decoder's matrix holds r in every column, so a picked row names itself.
MultiArray numberedRows(std::int64_t rows) {
    MultiArray weights({rows, columns}, Platform::ML::MultiArrayDataType::float16);
    auto* values = weights.mutableDataPointer<Float16>();
    for (std::int64_t row = 0; row < rows; ++row) {
        for (std::int64_t column = 0; column < columns; ++column) values[row * columns + column] = static_cast<Float16>(row);
    }
    return weights;
}

std::vector<std::int64_t> pickedRows(const MultiArray& rows) {
    std::vector<std::int64_t> picked;
    const auto values = rows.values<Float16>();
    // One value per row is enough, since the columns agree. A row left at zero reads as 0, just
    // like matrix row 0; the case with zero rows starts at row 20, so its zeros cannot be copies
    // of row 0.
    for (std::size_t index = 0; index < values.size(); index += columns) {
        picked.push_back(static_cast<std::int64_t>(static_cast<float>(values[index])));
    }
    return picked;
}

TranscriptionSegment segmentOf(std::vector<std::int64_t> tokens) {
    TranscriptionSegment segment;
    segment.tokens = std::move(tokens);
    return segment;
}

// Result tokens: SOT 100, en 101, transcribe 102, <|0.00|> 200, text 5 6, <|0.40|> 220 220, text 7, <|1.00|> 250,
// end 50. Each token reads the row of the position it was decoded at, counted from the whole prompt.
TEST(SegmentAlignmentRows, EachSegmentTokenReadsItsOwnRow) {
    const std::vector<std::int64_t> result = {100, 101, 102, 200, 5, 6, 220, 220, 7, 250, 50};
    const auto first = segmentOf({100, 101, 102, 200, 5, 6, 220});
    // Matches the result at index 7 only: the 220 at index 6 is followed by another 220, not by 7.
    // With a first row of 4 its rows therefore start at 4 + 7 = 11.
    const auto second = segmentOf({220, 7, 250, 50});
    const struct {
        std::string name;
        // Matrix row of the result's first token, which is the number of prompt rows ahead of it.
        std::int64_t firstResultRow;
        std::vector<std::int64_t> resultTokens;
        std::vector<TranscriptionSegment> segments;
        std::vector<std::int64_t> rows;
    } cases[] = {
        {"no prompt", 0, result, {first, second}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"previous-text prompt of three tokens and its start token", 4, result, {first, second},
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"forced prefix: part of the result, rows follow on", 0, {100, 101, 102, 200, 30, 31, 250, 250, 50},
         {segmentOf({100, 101, 102, 200, 30, 31, 250}), segmentOf({250, 50})}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"a skipped slice does not shift the later rows", 4, result, {second}, {11, 12, 13, 14}},
        {"tokens not in the result continue from the previous segment", 0, result, {first, segmentOf({9, 9})},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"rows beyond the matrix stay zero", 20, result, {second}, {27, 28, 0, 0}},
    };
    // Rows 0 to 28. From a first row of 20 the second segment needs rows 27 to 30, and the last
    // two do not exist.
    const auto weights = numberedRows(29);
    for (const auto& testCase : cases) {
        const auto rows = segmentAlignmentRows(weights, testCase.firstResultRow, testCase.resultTokens, testCase.segments);
        EXPECT_EQ(pickedRows(rows), testCase.rows) << testCase.name;
    }
}

}  // namespace
}  // namespace Sablon
