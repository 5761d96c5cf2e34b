/*
 * Checks how a parent Progress adds its own completed units to those of children that stand for
 * some of its pending units: while a child runs, once it finishes and after it is removed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Sablon/TranscribeTask/Progress.hpp"

namespace {

using Sablon::Progress;

std::shared_ptr<Progress> progressOf(std::int64_t completed, std::int64_t total) {
    auto progress = std::make_shared<Progress>();
    progress->setTotalUnitCount(total);
    progress->setCompletedUnitCount(completed);
    return progress;
}

TEST(Progress, RunningChildrenCountAtTheirFractionOfTheirPendingUnits) {
    const auto parent = progressOf(1, 4);
    const auto half = progressOf(50, 100);
    const auto quarter = progressOf(1, 4);
    parent->addChild(half, 1);
    parent->addChild(quarter, 2);
    // 1 unit is done, half adds 0.5 × 1 and quarter 0.25 × 2: 2 of 4.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), (1 + 0.5 + 0.5) / 4);
}

TEST(Progress, FinishedChildBecomesCompletedUnitsAndRemovedOneLeavesThemUndone) {
    const auto parent = progressOf(0, 2);
    const auto finished = progressOf(3, 10);
    const auto failed = progressOf(7, 10);
    parent->addChild(finished, 1);
    parent->addChild(failed, 1);
    parent->finishChild(finished);
    parent->removeChild(failed);
    EXPECT_EQ(parent->completedUnitCount(), 1);
    // The removed child's 7 of 10 no longer count, so 1 of 2 units is left as done.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.5);
    parent->finishChild(finished);  // a second finish adds nothing
    EXPECT_EQ(parent->completedUnitCount(), 1);
}

TEST(Progress, FractionIsZeroWithoutTotalAndNeverAboveOne) {
    EXPECT_EQ(progressOf(5, 0)->fractionCompleted(), 0.0);
    const auto parent = progressOf(1, 1);
    // The parent's one unit is already done; without a cap this child would make it 2 of 1.
    parent->addChild(progressOf(1, 1), 1);
    EXPECT_EQ(parent->fractionCompleted(), 1.0);
}

}  // namespace
