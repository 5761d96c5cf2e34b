/*
 * Sends real signals to the test process and follows them through the callbacks and the stop
 * descriptor, then checks that leaving the scope restores the SIGTERM handler.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <poll.h>
#include <unistd.h>

#include "orvane/StopSignals.hpp"

namespace {

// A timeout of 0 only looks, while -1 waits for as long as it takes.
bool readable(int descriptor, int timeoutMilliseconds) {
    pollfd watched = {descriptor, POLLIN, 0};
    return ::poll(&watched, 1, timeoutMilliseconds) == 1;
}

TEST(StopSignals, TheFirstSignalOpensTheStopDescriptorAndTheNextOneCallsOnSecond) {
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    // Declared outside the block so that they outlive the callbacks that refer to them. A promise
    // accepts one value only, so each callback may run just once.
    std::promise<int> first, second;
    {
        const orvane::StopSignals signals([&](int signal) { first.set_value(signal); },
                                          [&](int signal) { second.set_value(signal); });
        EXPECT_FALSE(readable(signals.stopDescriptor(), 0));
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        // Waiting for the first callback before sending SIGINT keeps the order of the two signals
        // certain.
        EXPECT_EQ(first.get_future().get(), SIGTERM);
        EXPECT_TRUE(readable(signals.stopDescriptor(), -1));
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        EXPECT_EQ(second.get_future().get(), SIGINT);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handling is back";
    EXPECT_EQ(orvane::StopSignals::name(SIGINT), "SIGINT");
}

}  // namespace
