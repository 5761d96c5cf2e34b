#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sablon/CApi/ProgressRelay.hpp"

namespace {

using Sablon::CApi::ProgressRelay;

struct Calls {
    std::vector<double> fractions{};
    std::vector<std::string> texts{};
    int answer = 0;
    std::mutex mutex{};
    std::condition_variable changed{};
};

int record(double fraction, const char* text, void* userData) {
    auto* calls = static_cast<Calls*>(userData);
    const std::lock_guard lock(calls->mutex);
    calls->fractions.push_back(fraction);
    calls->texts.emplace_back(text);
    calls->changed.notify_all();
    return calls->answer;
}

// A watch of the share done that never looks, for cases about the decoder's own reports.
constexpr std::chrono::hours never{24};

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
            ProgressRelay relay(record, &calls, halfDone(), never);
            callback = relay.decodingCallback();
            if (!testCase.closeFirst) {
                for (int report = 0; report < 2; ++report) heard.push_back(callback({}));
                EXPECT_EQ(relay.cancelled(), testCase.cancelled);
                EXPECT_EQ(relay.stopToken().stop_requested(), testCase.cancelled);
            }
        }
        // Reports still queued when the call returns reach nobody.
        if (testCase.closeFirst) {
            for (int report = 0; report < 2; ++report) heard.push_back(callback({}));
        }
        EXPECT_EQ(heard, testCase.heard) << testCase.answer << testCase.closeFirst;
        EXPECT_EQ(calls.fractions, std::vector<double>(testCase.calls, 0.5));
    }
}

// Windows that decode no token still move the share done; each move is reported with the last text,
// whose special tokens are gone, and a run that ends well is reported whole.
TEST(ProgressRelay, ReportsEachMoveOfTheShareDoneAndTheEnd) {
    Calls calls;
    auto progress = std::make_shared<Sablon::Progress>();
    progress->setTotalUnitCount(4);
    ProgressRelay relay(record, &calls, [progress] { return progress; }, std::chrono::milliseconds(1));
    const auto awaitCalls = [&](std::size_t count) {
        std::unique_lock lock(calls.mutex);
        calls.changed.wait(lock, [&] { return calls.fractions.size() >= count; });
    };
    awaitCalls(1);
    Sablon::TranscriptionProgress decoded;
    decoded.text = "<|startoftranscript|><|0.00|> Hello";
    EXPECT_EQ(relay.decodingCallback()(decoded), true);
    progress->setCompletedUnitCount(1);
    awaitCalls(3);
    relay.finish();
    const std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.fractions, (std::vector<double>{0.0, 0.0, 0.25, 1.0}));
    EXPECT_EQ(calls.texts, (std::vector<std::string>{"", " Hello", " Hello", " Hello"}));
}

TEST(ProgressRelay, NoCallbackMeansNoReports) {
    const ProgressRelay relay(nullptr, nullptr, halfDone());
    EXPECT_FALSE(relay.decodingCallback());
}

}  // namespace
