#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Two engines' pools: while one is inside a loop, the other's loop still gets its worker. Part 0 runs
// on the caller; it waits for part 1, which only a worker can run meanwhile.
TEST(WorkerPoolOwnership, ABusyPoolLeavesAnotherItsThreads) {
    WorkerPool busy(1), other(1);
    std::latch busyRunning(2), releaseBusy(1);
    std::thread busyCaller([&] {
        busy.parallelFor(2, [&](std::int64_t) {
            busyRunning.count_down();
            releaseBusy.wait();
        });
    });
    busyRunning.wait();
    std::latch workerStarted(1);
    std::vector<std::thread::id> threads(2);
    other.parallelFor(2, [&](std::int64_t part) {
        threads[static_cast<std::size_t>(part)] = std::this_thread::get_id();
        if (part == 0) {
            workerStarted.wait();
        } else {
            workerStarted.count_down();
        }
    });
    releaseBusy.count_down();
    busyCaller.join();
    EXPECT_NE(threads[0], threads[1]);
}

// A loop started inside a part, on the caller or on a worker, runs there: the pool is busy with the
// outer loop, and a caller must not wait for itself.
TEST(WorkerPoolOwnership, LoopsInsideAPartRunOnTheirThread) {
    WorkerPool pool(1);
    std::latch bothStarted(2);
    std::atomic<int> innerParts{0};
    std::atomic<bool> onOtherThreads{false};
    pool.parallelFor(2, [&](std::int64_t) {
        bothStarted.arrive_and_wait();
        const auto self = std::this_thread::get_id();
        pool.parallelFor(4, [&](std::int64_t) {
            ++innerParts;
            if (std::this_thread::get_id() != self) onOtherThreads = true;
        });
    });
    EXPECT_EQ(innerParts.load(), 8);
    EXPECT_FALSE(onOtherThreads.load());
}

TEST(WorkerPoolOwnership, ScopesNestAndRestoreTheCurrentPool) {
    WorkerPool outer(0), inner(2);
    auto* const processDefault = &WorkerPool::current();
    {
        const WorkerPool::Scope first(&outer);
        EXPECT_EQ(&WorkerPool::current(), &outer);
        {
            const WorkerPool::Scope second(&inner);
            EXPECT_EQ(&WorkerPool::current(), &inner);
            const WorkerPool::Scope keeping(nullptr);
            EXPECT_EQ(&WorkerPool::current(), &inner);
        }
        EXPECT_EQ(&WorkerPool::current(), &outer);
        // Another thread has scopes of its own.
        std::thread([&] { EXPECT_EQ(&WorkerPool::current(), processDefault); }).join();
    }
    EXPECT_EQ(&WorkerPool::current(), processDefault);
}

}  // namespace
}  // namespace Platform::ML::Primitives
