/*
 * Drives the relay that stands between the engine's decoding callback and a C progress function,
 * without an engine. Each case builds a relay over a recording C function and a progress fixed at
 * one half, sends two reports through the callback it hands out, and compares the answers with the
 * calls recorded. The callback is kept beyond the relay's life, since reports may come that late.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Sablon/CApi/ProgressRelay.hpp"

namespace {

using Sablon::CApi::ProgressRelay;

struct Calls {
    std::vector<double> fractions{};
    int answer = 0;
};

int record(double fraction, const char*, void* userData) {
    auto* calls = static_cast<Calls*>(userData);
    calls->fractions.push_back(fraction);
    return calls->answer;
}

// The closure shares ownership of the progress, so it outlives this function. Two units of four
// give the 0.5 that the test expects in each recorded call.
std::function<std::shared_ptr<Sablon::Progress>()> halfDone() {
    auto progress = std::make_shared<Sablon::Progress>();
    progress->setTotalUnitCount(4);
    progress->setCompletedUnitCount(2);
    return [progress] { return progress; };
}

// What the engine hears back from the relay for a sequence of reports, and what the C side saw.
TEST(ProgressRelay, RelaysUntilCancelledOrClosed) {
    struct Case {
        int answer;
        bool closeFirst;
        std::vector<std::optional<bool>> heard;
        std::size_t calls;
        bool cancelled;
    };
    // In the second case the first report is answered 1 and both reports hear false, yet the C
    // function is called once: the second report stops at the relay. Closing first also gives
    // false, but without a cancellation.
    const Case cases[] = {
        {0, false, {true, true}, 2, false},
        {1, false, {false, false}, 1, true},
        {0, true, {false, false}, 0, false},
    };
    for (const auto& testCase : cases) {
        Calls calls{.answer = testCase.answer};
        Sablon::DecodingCallback callback;
        std::vector<std::optional<bool>> heard;
        {
            ProgressRelay relay(record, &calls, halfDone());
            callback = relay.decodingCallback();
            if (!testCase.closeFirst) {
                for (int report = 0; report < 2; ++report) heard.push_back(callback({}));
                EXPECT_EQ(relay.cancelled(), testCase.cancelled);
                EXPECT_EQ(relay.stopToken().stop_requested(), testCase.cancelled);
            }
        }
        // Reports still queued when the call returns reach nobody.
        if (testCase.closeFirst) {
            // The relay is destroyed by now and only the copied callback is left.
            for (int report = 0; report < 2; ++report) heard.push_back(callback({}));
        }
        EXPECT_EQ(heard, testCase.heard) << testCase.answer << testCase.closeFirst;
        EXPECT_EQ(calls.fractions, std::vector<double>(testCase.calls, 0.5));
    }
}

TEST(ProgressRelay, NoCallbackMeansNoReports) {
    const ProgressRelay relay(nullptr, nullptr, halfDone());
    EXPECT_FALSE(relay.decodingCallback());
}

}  // namespace
