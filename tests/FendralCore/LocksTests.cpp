/*
 * Checks that a lock runs bodies one at a time, hands back their result and lets go when they
 * throw, and that a value wrapped with a lock can be read and replaced from different threads.
 * Overlaps depend on timing, so the threaded tests rest on many repeated steps.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FendralCore/Locks/PropertyLock.hpp"
#include "FendralCore/Locks/PropertyLockJson.hpp"
#include "FendralCore/Locks/UnfairLock.hpp"

using FendralCore::PropertyLock;
using FendralCore::UnfairLock;

TEST(UnfairLock, ReturnsBodyResultAndReleasesAfterThrow) {
    UnfairLock lock;
    EXPECT_EQ(lock.withLock([] { return 42; }), 42);
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("body failed"); }), std::runtime_error);
    // Would deadlock if the throwing body had kept the lock.
    EXPECT_EQ(lock.withLock([] { return 7; }), 7);
}

TEST(UnfairLock, SerialisesBodiesAcrossThreads) {
    UnfairLock lock;
    // Not atomic, so the lock alone keeps increments from being lost: 4 threads of 1000 steps must
    // give exactly 4000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int step = 0; step < 1000; ++step) lock.withLock([&] { ++counter; });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 4000);
}

TEST(PropertyLock, ReadsAndWritesAreAtomicEachCopyHasItsOwnLock) {
    PropertyLock<std::vector<int>> property({1, 2});
    std::thread writer([&] {
        for (int step = 0; step < 500; ++step) property.setWrappedValue(std::vector<int>(100, step));
    });
    for (int step = 0; step < 500; ++step) {
        // Early reads may still see the starting elements 1 and 2, which differ; the size check
        // leaves those out.
        const auto snapshot = property.wrappedValue();
        // A torn read would mix two writes or catch a vector mid-assignment.
        if (snapshot.size() == 100) {
            EXPECT_EQ(snapshot.front(), snapshot.back());
        }
    }
    writer.join();

    // Copied after the join, so it holds the writer's last value, 499 a hundred times. Writing 9
    // to the copy must not reach the original.
    PropertyLock<std::vector<int>> copy = property;
    copy.setWrappedValue({9});
    EXPECT_EQ(property.wrappedValue(), std::vector<int>(100, 499));
}

TEST(PropertyLock, EncodesAsItsValueAndDecodesIntoAFreshWrapper) {
    const PropertyLock<std::vector<int>> property({3, 4});
    const nlohmann::json encoded = property;
    EXPECT_EQ(encoded, nlohmann::json::parse("[3,4]"));

    const auto decoded = nlohmann::json::parse("[5]").get<PropertyLock<std::vector<int>>>();
    EXPECT_EQ(decoded.wrappedValue(), std::vector<int>{5});
}
