/*
 * Checks which messages reach the logging callback, in what form, and what happens when that
 * callback throws. Level and callback belong to one logger shared by the whole process, so the
 * fixture records into `messages` and resets both after each of its tests. Such a test starts at
 * level none and must raise it before debug, info or error can produce output. The remaining tests
 * cover small helpers and the engine error type, whose accessors log too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"

using FendralCore::Logging;

namespace {

// Captures what reaches the callback and restores the shared logger afterwards.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logging::shared().setLoggingCallback([this](const std::string& message) { messages.push_back(message); });
    }
    // The callback captures this fixture, so it has to be removed before the fixture is destroyed;
    // a later log call would otherwise write into a dead vector.
    void TearDown() override {
        Logging::shared().setLoggingCallback(nullptr);
        Logging::shared().setLogLevel(Logging::LogLevel::none);
    }
    std::vector<std::string> messages;
};

TEST_F(LoggingTest, DefaultLevelNoneEmitsNothing) {
    Logging::debug("d");
    Logging::info("i");
    Logging::error("e");
    EXPECT_TRUE(messages.empty());
}

TEST_F(LoggingTest, LevelDecidesWhichSeveritiesAreEmitted) {
    struct Case {
        Logging::LogLevel level;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {Logging::LogLevel::debug, {"d", "i", "e"}},
        {Logging::LogLevel::info, {"i", "e"}},
        {Logging::LogLevel::error, {"e"}},
        {Logging::LogLevel::none, {}},
    };
    for (const auto& testCase : cases) {
        messages.clear();
        Logging::shared().setLogLevel(testCase.level);
        Logging::debug("d");
        Logging::info("i");
        Logging::error("e");
        EXPECT_EQ(messages, testCase.expected) << static_cast<int>(testCase.level);
    }
}

// A thread's scope filters its messages instead of the shared level; scopes nest and end.
TEST_F(LoggingTest, AScopeSetsTheLevelOfItsThreadOnly) {
    Logging::shared().setLogLevel(Logging::LogLevel::error);
    {
        const Logging::Scope outer(Logging::LogLevel::debug);
        Logging::debug("outer");
        {
            const Logging::Scope inner(Logging::LogLevel::none);
            Logging::error("silenced");
            // An absent level leaves the enclosing scope in force: the next message stays silenced
            // by `inner` and does not fall back to the shared error level, which would let it
            // through.
            const Logging::Scope absent(std::nullopt);
            Logging::error("still silenced");
        }
        // A new thread has no scope of its own, so the shared error level drops this info message,
        // although `outer` would allow it.
        std::thread([] { Logging::info("other thread, shared level"); }).join();
        Logging::info("outer again");
    }
    Logging::info("shared level");
    Logging::error("after");
    EXPECT_EQ(messages, (std::vector<std::string>{"outer", "outer again", "after"}));
    EXPECT_EQ(Logging::shared().logLevel(), Logging::LogLevel::error);
}

TEST_F(LoggingTest, ItemsAreJoinedWithoutPrefixOrTerminator) {
    // The level is still none here, yet the message comes out: log() does not consult the shared
    // level. The callback receives the text without the terminator passed in.
    Logging::shared().log({"a", "1"}, " ", "\n", Logging::LogType::info);
    Logging::shared().setLogLevel(Logging::LogLevel::debug);
    Logging::debug("a", 1, 2.5, true);
    EXPECT_EQ(messages, (std::vector<std::string>{"a 1", "a 1 2.5 true"}));
}

// Counts how often it is written to a stream, which shows whether a message was formatted at all.
struct FormatProbe {
    int* count;
    friend std::ostream& operator<<(std::ostream& stream, const FormatProbe& probe) {
        ++*probe.count;
        return stream << "probe";
    }
};

TEST_F(LoggingTest, SuppressedMessagesDoNotFormatTheirItems) {
    int formatted = 0;
    Logging::debug(FormatProbe{&formatted});
    EXPECT_EQ(formatted, 0);
    Logging::shared().setLogLevel(Logging::LogLevel::debug);
    Logging::debug(FormatProbe{&formatted});
    EXPECT_EQ(formatted, 1);
}

// Levels run from 1 for debug to 4 for none; the neighbours 0 and 5 give nothing.
TEST(LogLevel, RawValues) {
    EXPECT_EQ(Logging::logLevelFromRawValue(0), std::nullopt);
    EXPECT_EQ(Logging::logLevelFromRawValue(5), std::nullopt);
    EXPECT_EQ(Logging::logLevelFromRawValue(-1), std::nullopt);
    EXPECT_EQ(Logging::logLevelFromRawValue(1), Logging::LogLevel::debug);
    EXPECT_EQ(Logging::logLevelFromRawValue(4), Logging::LogLevel::none);
}

// The time comes in seconds and the total in milliseconds: 1.25 s is 1250 ms, 250 ms for each of 5
// runs, and 50% of 2500. With 0 runs the average prints as 0.00.
TEST(FormatTimeWithPercentage, Cases) {
    EXPECT_EQ(Logging::formatTimeWithPercentage(0.5, 0, 1000), "  500.00 ms /      0 runs (    0.00 ms/run) 50.00%");
    EXPECT_EQ(Logging::formatTimeWithPercentage(1.25, 5, 2500), " 1250.00 ms /      5 runs (  250.00 ms/run) 50.00%");
}

TEST(MemoryUsage, ResidentSizeIsPlausible) {
    const auto megabytes = Logging::getMemoryUsage();
    EXPECT_GT(megabytes, 0u);
    EXPECT_LT(megabytes, 4096u);
}

// Making the error logs nothing; description() and what() log once each, hence two equal entries.
TEST_F(LoggingTest, ReadingAnEngineErrorLogsItsMessageEachTime) {
    Logging::shared().setLogLevel(Logging::LogLevel::error);
    const auto error = FendralCore::ZovozazOrezi::decodingFailed("Decoding failed");
    EXPECT_EQ(error.description(), "Decoding failed");
    EXPECT_STREQ(error.what(), "Decoding failed");
    EXPECT_EQ(messages, (std::vector<std::string>{"Decoding failed", "Decoding failed"}));
}

TEST_F(LoggingTest, ACallbackThatThrowsNeverEndsTheLoggingCall) {
    int calls = 0;
    Logging::shared().setLoggingCallback([&](const std::string&) {
        ++calls;
        throw std::runtime_error("callback failed");
    });
    Logging::shared().setLogLevel(Logging::LogLevel::debug);
    const auto error = FendralCore::ZovozazOrezi::decodingFailed("Decoding failed");
    const std::vector<std::pair<const char*, std::function<void()>>> loggingCalls = {
        {"debug", [] { Logging::debug("d"); }},
        {"info", [] { Logging::info("i"); }},
        {"error", [] { Logging::error("e"); }},
        {"log", [] { Logging::shared().log({"l"}, " ", "\n", Logging::LogType::info); }},
        {"description", [&] { EXPECT_EQ(error.description(), "Decoding failed"); }},
        {"what", [&] { EXPECT_STREQ(error.what(), "Decoding failed"); }},
    };
    for (const auto& [name, call] : loggingCalls) EXPECT_NO_THROW(call()) << name;
    // The counter goes up before the throw, so six calls show that each entry reached the callback
    // and that a callback stays installed after throwing.
    EXPECT_EQ(calls, 6);
}

TEST(ZovozazOrezi, EqualityByCaseAndMessage) {
    using FendralCore::ZovozazOrezi;
    // Equal because the default message has this very text; the case alone would not be enough.
    EXPECT_EQ(ZovozazOrezi::tokenizerUnavailable(), ZovozazOrezi::tokenizerUnavailable("Tokenizer is unavailable"));
    EXPECT_FALSE(ZovozazOrezi::decodingFailed("x") == ZovozazOrezi::transcriptionFailed("x"));
    EXPECT_FALSE(ZovozazOrezi::decodingFailed("x") == ZovozazOrezi::decodingFailed("y"));
    EXPECT_EQ(ZovozazOrezi::modelsUnavailable().message(), "Models are unavailable");
}

}  // namespace
