#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Platform/ML/Primitives/VectorMath.hpp"

namespace {

// Widths around the eight-lane boundary and an encoder's 1500 keys; every third value is masked the way
// attention masks are, and must come out exactly zero.
TEST(VectorMathTests, SoftmaxMatchesADoublePrecisionReference) {
    for (const std::int64_t width : {1, 7, 8, 9, 16, 23, 1500}) {
        std::vector<float> row(static_cast<std::size_t>(width));
        for (std::int64_t i = 0; i < width; ++i) {
            row[i] = (i % 3 == 2) ? -10000.0f : 8.0f * std::sin(0.7f * static_cast<float>(i) + 0.3f);
        }
        double largest = -1e30;
        for (const auto value : row) largest = std::max(largest, static_cast<double>(value));
        std::vector<double> expected(row.size());
        double total = 0;
        for (std::size_t i = 0; i < row.size(); ++i) total += expected[i] = std::exp(row[i] - largest);

        Platform::ML::Primitives::softmax(row.data(), width);
        double sum = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_NEAR(row[i], expected[i] / total, 1e-6 + 1e-5 * expected[i] / total) << width << " at " << i;
            if (i % 3 == 2) {
                EXPECT_EQ(row[i], 0.0f) << width << " at " << i;
            }
            sum += row[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-5) << width;
    }
}

}  // namespace
