/*
 * Checks the store that holds alignment weights by decoding step and by row within the step.
 * Weights are recorded out of a helper that produces recognisable rows, then read back as an
 * optional view. Reading a place that lies within bounds but was never recorded gives no value,
 * while a place out of bounds throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Sablon/TextDecoder/SearchAlignments.hpp"

namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayDataType;

// Builds one row of consecutive numbers, so any element tells both its row and its column: 23 can
// only be column 3 of the row that starts at 20.
MultiArray row(std::int64_t width, float first) {
    MultiArray weights({1, width}, MultiArrayDataType::float16);
    for (std::int64_t j = 0; j < width; ++j) weights.setValueAt(j, first + static_cast<float>(j));
    return weights;
}

// Each step and row keeps its own weights, later ones overwrite nothing else, and what was never
// recorded is absent rather than zeros.
TEST(SearchAlignments, KeepsEachStepsRowsApart) {
    Sablon::SearchAlignments alignments(3, 2);
    alignments.record(0, 1, row(4, 10.0f));
    alignments.record(2, 0, row(4, 20.0f));
    alignments.record(2, 1, row(4, 30.0f));
    ASSERT_TRUE(alignments.at(0, 1));
    EXPECT_EQ(std::vector<Float16>(alignments.at(0, 1)->begin(), alignments.at(0, 1)->end()),
              (std::vector<Float16>{Float16(10.0f), Float16(11.0f), Float16(12.0f), Float16(13.0f)}));
    EXPECT_EQ(static_cast<float>((*alignments.at(2, 0))[3]), 23.0f);
    EXPECT_EQ(static_cast<float>((*alignments.at(2, 1))[0]), 30.0f);
    EXPECT_FALSE(alignments.at(0, 0));
    EXPECT_FALSE(alignments.at(1, 1));
}

TEST(SearchAlignments, RefusesOtherWidthsAndPlacesOutsideItsBounds) {
    Sablon::SearchAlignments alignments(2, 2);
    // The first record settles the width at 4, which is why a row of 5 is refused afterwards even
    // at a free place. With bounds of 2 and 2, step 2 and row 2 are the first ones outside.
    alignments.record(0, 0, row(4, 0.0f));
    EXPECT_THROW(alignments.record(1, 0, row(5, 0.0f)), std::out_of_range);
    EXPECT_THROW(alignments.record(2, 0, row(4, 0.0f)), std::out_of_range);
    EXPECT_THROW(alignments.record(0, 2, row(4, 0.0f)), std::out_of_range);
    EXPECT_THROW(alignments.at(0, -1), std::out_of_range);
}

}  // namespace
