/*
 * Pins down the contract of MultiArray: layout, typed access, refusal of bad arguments, shared
 * storage and cached derived values. Copies are handles to one storage, while clone makes a
 * separate one. Writes move a content version forward, and a derived value is reused only while
 * key, storage and contents stay the same.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML {
namespace {

// Strides count elements, not bytes, and build up from the last axis: 1, then 4, then 4 · 1 = 4,
// then 4 · 3 = 12. Twelve halves take 24 bytes.
TEST(MultiArrayTests, ShapeStridesAndZeroedContents) {
    MultiArray array({1, 3, 1, 4}, MultiArrayDataType::float16);
    EXPECT_EQ(array.count(), 12);
    EXPECT_EQ(array.strides(), (MultiArray::Shape{12, 4, 4, 1}));
    EXPECT_EQ(array.byteCount(), 24u);
    for (const auto value : array.values<Float16>()) EXPECT_EQ(static_cast<float>(value), 0.0f);
}

// In a 2 × 3 array the index {1, 2} is flat position 1 · 3 + 2 = 5, so both ways of reading must
// agree. Position 4 must stay zero, which shows that the write did not spill into its neighbour.
TEST(MultiArrayTests, ElementAccessRoundTripsEveryType) {
    struct Case {
        MultiArrayDataType type;
        double stored;
        double expected;
    };
    // Exact comparison works because the expected values are already rounded to the type: the half
    // nearest to 0.1 is 1638 / 16384 = 0.0999755859375.
    const Case cases[] = {
        {MultiArrayDataType::float16, 0.1, 0.0999755859375},
        {MultiArrayDataType::float32, 0.5, 0.5},
        {MultiArrayDataType::float64, 0.1, 0.1},
        {MultiArrayDataType::int32, -7, -7},
    };
    for (const auto& testCase : cases) {
        MultiArray array({2, 3}, testCase.type);
        array.setValue({1, 2}, testCase.stored);
        EXPECT_EQ(array.value({1, 2}), testCase.expected) << name(testCase.type);
        EXPECT_EQ(array.valueAt(5), testCase.expected) << name(testCase.type);
        EXPECT_EQ(array.valueAt(4), 0.0) << name(testCase.type);
    }
}

TEST(MultiArrayTests, RejectsBadShapesIndexesAndTypes) {
    EXPECT_THROW(MultiArray({2, -1}, MultiArrayDataType::float32), std::invalid_argument);
    // The product is 2^80, which wraps to 0 in 64 bits, so the overflow must be noticed while
    // multiplying.
    EXPECT_THROW(MultiArray({1LL << 40, 1LL << 40}, MultiArrayDataType::float32), std::invalid_argument);
    MultiArray array({2, 3}, MultiArrayDataType::float32);
    EXPECT_THROW(array.value({2, 0}), std::out_of_range);
    // An index with too few axes is refused even though its only entry is within range.
    EXPECT_THROW(array.value({0}), std::out_of_range);
    EXPECT_THROW(array.valueAt(6), std::out_of_range);
    EXPECT_THROW(array.dataPointer<Float16>(), std::logic_error);
}

TEST(MultiArrayTests, CopiesShareStorageAndCloneDoesNot) {
    MultiArray array({4}, MultiArrayDataType::int32);
    MultiArray shared = array;
    // Cloned before the write below, so it must keep the old zero.
    MultiArray cloned = array.clone();
    array.setValueAt(0, 9);
    EXPECT_EQ(shared.valueAt(0), 9);
    EXPECT_EQ(cloned.valueAt(0), 0);
    EXPECT_TRUE(shared.sharesStorageWith(array));
    EXPECT_NE(cloned.storageIdentity(), array.storageIdentity());
}

TEST(MultiArrayTests, WritesAdvanceTheContentVersion) {
    MultiArray array({4}, MultiArrayDataType::float32);
    const auto before = array.contentVersion();
    std::ignore = array.dataPointer<float>();
    EXPECT_EQ(array.contentVersion(), before);
    // The array cannot see a store through a raw pointer, so asking for the mutable pointer has to
    // count as the write.
    array.mutableDataPointer<float>()[0] = 1.0f;
    EXPECT_GT(array.contentVersion(), before);
}

// A value derived from an array is computed once per key and contents, and lives as long as the array.
TEST(MultiArrayTests, DerivedValuesFollowTheContentsAndTheArraysLife) {
    int computations = 0;
    // Makes the computation without running it; the counter then shows whether derived called it
    // or reused a value.
    const auto sum = [&](const MultiArray& array) {
        return [&computations, &array] {
            ++computations;
            return array.dataPointer<float>()[0] + array.dataPointer<float>()[1];
        };
    };
    std::weak_ptr<const float> kept;
    {
        MultiArray array = MultiArray::from<float>({2}, std::vector<float>{1.0f, 2.0f});
        const auto first = array.derived<float>(1, sum(array));
        EXPECT_EQ(*first, 3.0f);
        // Compares pointers, not numbers: the clone and the other key below also give 3, but must
        // hold objects of their own.
        EXPECT_EQ(array.derived<float>(1, sum(array)), first) << "the same key and contents";
        EXPECT_EQ(MultiArray(array).derived<float>(1, sum(array)), first) << "a copy shares the storage";
        EXPECT_EQ(computations, 1);
        EXPECT_NE(array.clone().derived<float>(1, sum(array)), first) << "a clone has storage of its own";
        EXPECT_NE(array.derived<float>(2, sum(array)), first) << "another key";

        array.mutableDataPointer<float>()[0] = 5.0f;
        const auto changed = array.derived<float>(1, sum(array));
        EXPECT_EQ(*changed, 7.0f);
        // Held weakly, so it cannot keep the value alive itself. Once the block ends, only a
        // leftover cache entry could.
        kept = changed;
    }
    EXPECT_TRUE(kept.expired()) << "released with the array";
}

// An exception must not be remembered as the result: the same key with unchanged contents runs the
// second function.
TEST(MultiArrayTests, AFailedDerivationIsTriedAgain) {
    const MultiArray array({1}, MultiArrayDataType::float32);
    EXPECT_THROW(array.derived<int>(1, []() -> int { throw std::runtime_error("no value"); }), std::runtime_error);
    EXPECT_EQ(*array.derived<int>(1, [] { return 4; }), 4);
}

}  // namespace
}  // namespace Platform::ML
