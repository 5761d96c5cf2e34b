/*
 * Checks that the queue refuses work beyond its capacity, runs what it accepted before its
 * destructor returns, and runs jobs in parallel. tryPush gives an empty result for an accepted job
 * and a duration for a refused one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "tools/serve/TranscriptionQueue.hpp"

using tools::serve::TranscriptionQueue;

TEST(TranscriptionQueue, RefusesBeyondItsWaitingPlacesAndFinishesWhatItTook) {
    std::atomic<int> finished = 0;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::latch started(1);
    {
        TranscriptionQueue queue(1, 1);
        ASSERT_FALSE(queue.tryPush([&, released] {
            started.count_down();
            released.wait();
            ++finished;
        }));
        // Waits until the worker holds the first job, so that the single waiting place is free for
        // the second.
        started.wait();
        ASSERT_FALSE(queue.tryPush([&] { ++finished; }));
        EXPECT_EQ(queue.pending(), 2u);
        const auto refused = queue.tryPush([&] { ADD_FAILURE() << "a refused job ran"; });
        ASSERT_TRUE(refused);
        EXPECT_GE(refused->count(), 1);
        // Has to happen before the scope ends, or the destructor would wait for a job that cannot
        // finish.
        release.set_value();
    }
    EXPECT_EQ(finished, 2);
}

TEST(TranscriptionQueue, RunsAsManyAtOnceAsItHasWorkers) {
    std::latch bothRunning(2);
    {
        TranscriptionQueue queue(2, 0);
        for (int index = 0; index < 2; ++index) {
            // Each waits for the other: with fewer workers than two this would never end.
            ASSERT_FALSE(queue.tryPush([&] { bothRunning.arrive_and_wait(); }));
        }
    }
    SUCCEED();
}
