#include <gtest/gtest.h>

#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML {
namespace {

TEST(MultiArrayTests, ShapeStridesAndZeroedContents) {
    MultiArray array({1, 3, 1, 4}, MultiArrayDataType::float16);
    EXPECT_EQ(array.count(), 12);
    EXPECT_EQ(array.strides(), (MultiArray::Shape{12, 4, 4, 1}));
    EXPECT_EQ(array.byteCount(), 24u);
    for (const auto value : array.values<Float16>()) EXPECT_EQ(static_cast<float>(value), 0.0f);
}

TEST(MultiArrayTests, ElementAccessRoundTripsEveryType) {
    struct Case {
        MultiArrayDataType type;
        double stored;
        double expected;
    };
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
    EXPECT_THROW(MultiArray({1LL << 40, 1LL << 40}, MultiArrayDataType::float32), std::invalid_argument);
    MultiArray array({2, 3}, MultiArrayDataType::float32);
    EXPECT_THROW(array.value({2, 0}), std::out_of_range);
    EXPECT_THROW(array.value({0}), std::out_of_range);
    EXPECT_THROW(array.valueAt(6), std::out_of_range);
    EXPECT_THROW(array.dataPointer<Float16>(), std::logic_error);
}

TEST(MultiArrayTests, CopiesShareStorageAndCloneDoesNot) {
    MultiArray array({4}, MultiArrayDataType::int32);
    MultiArray shared = array;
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
    array.mutableDataPointer<float>()[0] = 1.0f;
    EXPECT_GT(array.contentVersion(), before);
}

}  // namespace
}  // namespace Platform::ML
