/*
 * Covers the helpers that create, index, fill and convert multi-dimensional arrays, along with the
 * names of compute units. Results are mostly read back through valuesOf, which flattens an array
 * to doubles so that one form of expectation serves several element types. Two rules recur: an
 * element type has to match exactly, since values are not converted, and bad shapes, indices or
 * ranges end in an exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "FendralCore/MultiArray/MultiArrayCreation.hpp"
#include "FendralCore/MultiArray/MultiArrayFill.hpp"
#include "FendralCore/MultiArray/ShapedArray.hpp"
#include "FendralCore/Utilities/ComputeUnitsDescription.hpp"

using namespace FendralCore;
using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayDataType;

namespace {

// Reads by linear offset from 0 to count() - 1, so the values come out flattened whatever the
// shape.
std::vector<double> valuesOf(const MultiArray& array) {
    std::vector<double> values;
    for (std::int64_t offset = 0; offset < array.count(); ++offset) values.push_back(array.valueAt(offset));
    return values;
}

}  // namespace

TEST(InitMultiArray, FillsOnlyWhenTheInitialValueHasTheElementType) {
    struct Case {
        const char* name;
        MultiArray array;
        double expected;
    };
    const MultiArray::Shape shape = {1, 3, 7};  // 21 elements: a block of 16 and a tail
    // A value of another type is ignored, not converted: 0.5f fills a float32 array with 0.5,
    // while the double 0.5 leaves it at zero. The half value -10000 is exactly representable, so
    // comparing for equality is sound.
    const Case cases[] = {
        {"float32 with float", initMultiArray(shape, MultiArrayDataType::float32, 0.5f), 0.5},
        {"float32 with double", initMultiArray(shape, MultiArrayDataType::float32, 0.5), 0.0},
        {"float16 with half", initMultiArray(shape, MultiArrayDataType::float16, Float16(-10000)), -10000.0},
        {"float16 with float", initMultiArray(shape, MultiArrayDataType::float16, 2.0f), 0.0},
        {"int32 with int32", initMultiArray(shape, MultiArrayDataType::int32, std::int32_t{7}), 7.0},
        {"int32 with int64", initMultiArray(shape, MultiArrayDataType::int32, std::int64_t{7}), 0.0},
        {"float64 with double", initMultiArray(shape, MultiArrayDataType::float64, 0.25), 0.25},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.array.shape(), shape) << testCase.name;
        // Comparing all 21 elements also covers the 5 that follow the block of 16.
        EXPECT_EQ(valuesOf(testCase.array), std::vector<double>(21, testCase.expected)) << testCase.name;
    }
}

TEST(InitMultiArray, HalfPrecisionNeedsAShapeAnImageCanHold) {
    // The first figure is the last dimension and the second the product of the others: {1, 2, 3}
    // gives 3 and 1 * 2 = 2. With no dimensions, or a zero among them, there is no geometry.
    EXPECT_EQ(pixelBuffer({1, 2, 3}), (PixelBufferGeometry{3, 2}));
    EXPECT_EQ(pixelBuffer({224}), (PixelBufferGeometry{224, 1}));
    EXPECT_EQ(pixelBuffer({}), std::nullopt);
    EXPECT_EQ(pixelBuffer({2, 0, 3}), std::nullopt);
    EXPECT_THROW(initMultiArray({}, MultiArrayDataType::float16, Float16(0)), MLMultiArrayCreationError);
    EXPECT_THROW(initMultiArray({1, 0}, MultiArrayDataType::float16, Float16(0)), MLMultiArrayCreationError);
    // A negative dimension is refused for float32 as well, with a different exception type from
    // the half-precision cases above.
    EXPECT_THROW(initMultiArray({1, -1}, MultiArrayDataType::float32, 0.0f), std::invalid_argument);
}

TEST(MultiArrayFrom, MakesAnInt32RowWithLeadingOnes) {
    // The second argument is the number of dimensions. The values fill the last one and ones are
    // put in front, so three values in 4 dimensions give {1, 1, 1, 3}.
    const MultiArray array = multiArrayFrom({5, 7}, 2);
    EXPECT_EQ(array.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(array.shape(), (MultiArray::Shape{1, 2}));
    EXPECT_EQ(valuesOf(array), (std::vector<double>{5, 7}));
    EXPECT_EQ(multiArrayFrom({50259}, 1).shape(), MultiArray::Shape{1});
    EXPECT_EQ(multiArrayFrom({1, 2, 3}, 4).shape(), (MultiArray::Shape{1, 1, 1, 3}));
    EXPECT_THROW(multiArrayFrom({1}, 0), std::invalid_argument);
    // 1 << 31 is 2147483648, one more than an int32 can hold; it has to throw instead of wrapping
    // to a negative number.
    EXPECT_THROW(multiArrayFrom({std::int64_t{1} << 31}, 1), std::invalid_argument);
}

TEST(LinearOffset, SumsOverTheCommonPositionsAndRefusesOverflow) {
    struct Case {
        std::vector<std::int64_t> index;
        std::vector<std::int64_t> strides;
        std::int64_t expected;
    };
    // Only positions present in both lists count: {1, 2, 3} with strides {5, 1} gives 1 * 5 + 2 *
    // 1 = 7, and the 3 is ignored. An empty list on either side gives 0.
    const Case cases[] = {
        {{2, 3}, {10, 1}, 23}, {{}, {10, 1}, 0}, {{1, 2}, {}, 0}, {{1, 2, 3}, {5, 1}, 7}, {{0, 0, 9}, {9, 9, 1}, 9},
    };
    for (const auto& testCase : cases) EXPECT_EQ(linearOffset(testCase.index, testCase.strides), testCase.expected);
    // This is 2^62. Doubling it overflows in the multiplication, while adding two products of 2^62
    // overflows in the sum, so both steps need their own check.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    EXPECT_THROW(linearOffset(std::vector<std::int64_t>{2}, std::vector<std::int64_t>{big}), std::overflow_error);
    EXPECT_THROW(linearOffset(std::vector<std::int64_t>{1, 1}, std::vector<std::int64_t>{big, big}),
                 std::overflow_error);

    const MultiArray array({1, 4, 5}, MultiArrayDataType::float32);
    // Shape {1, 4, 5} has strides 20, 5 and 1, so the offset is 0 * 20 + 2 * 5 + 3 = 13.
    EXPECT_EQ(linearOffset(array, std::vector<std::int64_t>{0, 2, 3}), 13);
}

TEST(Fill, WritesExactlyTheIndexedElements) {
    MultiArray logits({1, 1, 6}, MultiArrayDataType::float16);
    fill(logits, {{0, 0, 1}, {0, 0, 4}}, Float16(-INFINITY));
    const std::vector<double> values = valuesOf(logits);
    for (std::size_t index = 0; index < values.size(); ++index) {
        // Checks the untouched elements too, so a write beside offset 1 or 4 would show.
        EXPECT_EQ(values[index], index == 1 || index == 4 ? -INFINITY : 0.0) << index;
    }
}

TEST(Fill, RejectsOffsetsOutsideTheArrayAndMismatchedTypes) {
    MultiArray logits({1, 1, 6}, MultiArrayDataType::float32);
    // Valid last indices run from 0 to 5; 6 is one past the end and -1 lies before the start.
    EXPECT_THROW(fill(logits, {{0, 0, 6}}, 1.0f), std::out_of_range);
    EXPECT_THROW(fill(logits, {{0, 0, -1}}, 1.0f), std::out_of_range);
    EXPECT_THROW(fill(logits, {{0, 0, 1}}, Float16(1)), std::logic_error);
    // The array is still all zero after the three refused calls, so none of them wrote anything.
    EXPECT_EQ(valuesOf(logits), std::vector<double>(6, 0.0));
}

TEST(FillLastDimension, WritesTheHalfOpenRangeOnly) {
    MultiArray logits({1, 1, 6}, MultiArrayDataType::float16);
    // The end is exclusive: 2 to 4 writes offsets 2 and 3.
    fillLastDimension(logits, 2, 4, Float16(1.5));
    EXPECT_EQ(valuesOf(logits), (std::vector<double>{0, 0, 1.5, 1.5, 0, 0}));
    // An empty range is accepted and changes nothing, unlike the reversed range 4 to 2 below.
    fillLastDimension(logits, 3, 3, Float16(9));
    EXPECT_EQ(valuesOf(logits), (std::vector<double>{0, 0, 1.5, 1.5, 0, 0}));

    MultiArray wrongShape({1, 2, 6}, MultiArrayDataType::float16);
    // A second dimension of 2 is refused even though the range itself would fit.
    EXPECT_THROW(fillLastDimension(wrongShape, 0, 1, Float16(1)), std::invalid_argument);
    EXPECT_THROW(fillLastDimension(logits, 4, 7, Float16(1)), std::invalid_argument);
    EXPECT_THROW(fillLastDimension(logits, 4, 2, Float16(1)), std::invalid_argument);
}

TEST(ShapedArray, RoundTripsThroughAMultiArray) {
    const ShapedArray<Float16> shaped{{1, 2, 2}, {Float16(1), Float16(2), Float16(3), Float16(4)}};
    const MultiArray array = shaped.toMultiArray();
    EXPECT_EQ(array.dataType(), MultiArrayDataType::float16);
    EXPECT_EQ(ShapedArray<Float16>::fromMultiArray(array), shaped);
    // Shape {3} calls for three values but only two are given.
    EXPECT_THROW((ShapedArray<float>{{3}, {1, 2}}.toMultiArray()), std::invalid_argument);
    // Reading a half-precision array as float is refused, not converted.
    EXPECT_THROW(ShapedArray<float>::fromMultiArray(array), std::logic_error);
}

TEST(ComputeUnits, DescriptionsAndDisplayNames) {
    using Platform::ML::ComputeUnits;
    struct Case {
        ComputeUnits units;
        std::string_view description;
        std::string_view displayName;
    };
    // The value 9 matches no named unit and exercises the fallback text. Display names are shorter
    // labels: cpuAndGPU reads "GPU".
    const Case cases[] = {
        {ComputeUnits::cpuOnly, "cpuOnly", "CPU"},
        {ComputeUnits::cpuAndGPU, "cpuAndGPU", "GPU"},
        {ComputeUnits::all, "all", "All"},
        {ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine", "Neural Engine"},
        {static_cast<ComputeUnits>(9), "unknown", "Unknown"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(description(testCase.units), testCase.description);
        EXPECT_EQ(displayName(testCase.units), testCase.displayName);
    }
}
