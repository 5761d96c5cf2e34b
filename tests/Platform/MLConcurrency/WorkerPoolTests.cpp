#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>

#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {
namespace {

// With one worker and two parts, the caller always takes part 0 (it holds the lock while it hands the
// loop out), so part 1 can only run on the worker while part 0 waits for it.
struct ThrowingPartCase {
    const char* name;
    std::int64_t throwingPart;
    const char* message;
};

class WorkerPoolFailureTests : public testing::TestWithParam<ThrowingPartCase> {};

TEST_P(WorkerPoolFailureTests, RethrowsTheFailureAfterEveryRunningPartHasEnded) {
    const auto& testCase = GetParam();
    WorkerPool pool(1);
    std::latch workerStarted(1);
    std::latch callerPartEnding(1);
    std::atomic<bool> workerPartEnded{false};
    const auto body = [&](std::int64_t part) {
        if (part == 0) {
            workerStarted.wait();
            callerPartEnding.count_down();
        } else {
            workerStarted.count_down();
            callerPartEnding.wait();
            workerPartEnded = true;
        }
        if (part == testCase.throwingPart) throw std::runtime_error(testCase.message);
    };
    try {
        pool.parallelFor(2, body);
        FAIL() << "the body's exception was not passed on";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), testCase.message);
    }
    EXPECT_TRUE(workerPartEnded.load());

    std::atomic<int> partsRun{0};
    pool.parallelFor(8, [&](std::int64_t) { ++partsRun; });
    EXPECT_EQ(partsRun.load(), 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerPoolFailureTests,
                         testing::Values(ThrowingPartCase{"OnTheCallingThread", 0, "caller part failed"},
                                         ThrowingPartCase{"OnAWorker", 1, "worker part failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Platform::ML::Primitives
