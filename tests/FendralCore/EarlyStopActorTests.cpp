/*
 * Checks a store of stop flags keyed by window, which one thread may set while another polls it,
 * and the random identifiers used as keys. Reading an unknown flag gives false; only removal tells
 * an absent flag from a stored false.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "FendralCore/EarlyStop/EarlyStopActor.hpp"

using FendralCore::EarlyStopActor;
using FendralCore::UUID;

TEST(EarlyStopActor, UnknownWindowIsNotStoppedAndHasNothingToRemove) {
    EarlyStopActor actor;
    const UUID window = UUID::random();
    EXPECT_FALSE(actor.get(window));
    EXPECT_EQ(actor.remove(window), std::nullopt);
}

TEST(EarlyStopActor, SetReplacesAndRemoveReturnsTheFlagOnce) {
    EarlyStopActor actor;
    const UUID window = UUID::random();
    const UUID other = UUID::random();
    actor.set(false, window);
    actor.set(true, window);
    actor.set(false, other);
    EXPECT_TRUE(actor.get(window));
    EXPECT_EQ(actor.remove(window), std::optional<bool>(true));
    EXPECT_FALSE(actor.get(window));
    EXPECT_EQ(actor.remove(window), std::nullopt);
    EXPECT_EQ(actor.remove(other), std::optional<bool>(false));
}

// The main thread polls as the loop would. The wait has no time limit, so a write that get() did
// not see would show as a hang, not a failed expectation.
TEST(EarlyStopActor, CallbackThreadStopsTheLoopThread) {
    EarlyStopActor actor;
    const UUID window = UUID::random();
    actor.set(false, window);
    std::thread callback([&] { actor.set(true, window); });
    while (!actor.get(window)) std::this_thread::yield();
    callback.join();
    EXPECT_EQ(actor.remove(window), std::optional<bool>(true));
}

TEST(UUID, RandomIdentifiersAreDistinctVersion4Strings) {
    std::set<std::string> seen;
    for (int index = 0; index < 100; ++index) {
        const std::string text = UUID::random().uuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[8], '-');
        // The version digit opens the third group, after 8 + 1 + 4 + 1 = 14 characters.
        EXPECT_EQ(text[14], '4');
        EXPECT_TRUE(seen.insert(text).second);
    }
}
