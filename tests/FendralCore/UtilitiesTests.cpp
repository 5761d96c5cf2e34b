/*
 * Checks the general helpers for rounding, collections, text, paths and concurrent loops. The
 * first groups compare plain inputs with expected results, while the loop tests gather their
 * evidence in atomics, because the loop body may run on several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/Utilities/CollectionUtilities.hpp"
#include "FendralCore/Utilities/ConcurrencyUtilities.hpp"
#include "FendralCore/Utilities/PathUtilities.hpp"
#include "FendralCore/Utilities/Rounding.hpp"
#include "FendralCore/Utilities/TextUtilities.hpp"

using namespace FendralCore;

TEST(Rounded, RoundsHalvesAwayFromZero) {
    struct Case {
        float value;
        int places;
        float expected;
    };
    // 1.25 and 2.5 are exact in binary, so they are true halves. Rounding to even would turn 2.5
    // into 2; here it must become 3, and -2.5 must become -3.
    const Case cases[] = {
        {1.25f, 1, 1.3f}, {-1.25f, 1, -1.3f}, {2.5f, 0, 3.0f}, {-2.5f, 0, -3.0f}, {3.14159f, 2, 3.14f}, {0.0f, 2, 0.0f},
    };
    for (const auto& testCase : cases) {
        EXPECT_FLOAT_EQ(rounded(testCase.value, testCase.places), testCase.expected) << testCase.value;
    }
}

TEST(Batched, SlicesWithAShorterLastAndRejectsSizeZero) {
    const std::vector<int> five = {1, 2, 3, 4, 5};
    EXPECT_EQ(batched(five, 2), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
    EXPECT_EQ(batched(five, 5), (std::vector<std::vector<int>>{{1, 2, 3, 4, 5}}));
    // Empty input gives no batches at all, not one empty batch.
    EXPECT_TRUE(batched(std::vector<int>{}, 3).empty());
    EXPECT_THROW(batched(five, 0), std::invalid_argument);
}

TEST(OrderedSet, KeepsFirstOccurrences) {
    const std::vector<std::string> input = {"b", "a", "b", "c", "a"};
    // The second "b" and "a" are dropped, and the rest keep their order of first appearance
    // instead of being sorted.
    EXPECT_EQ(orderedSet(input), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(Matching, UsesShellPatternsWithoutFlags) {
    const std::vector<std::string> names = {"openai_whisper-tiny/a.bin", "openai_whisper-base", ".hidden", "x/y"};
    EXPECT_EQ(matching(names, "*tiny*"), std::vector<std::string>{"openai_whisper-tiny/a.bin"});
    // Without FNM_PATHNAME a star crosses slashes; without FNM_PERIOD it matches a leading dot.
    EXPECT_EQ(matching(names, "*"), names);
    // The bracket stands for one character, here the t of "tiny" or the b of "base".
    EXPECT_EQ(matching(names, "openai_whisper-[bt]*"),
              (std::vector<std::string>{"openai_whisper-tiny/a.bin", "openai_whisper-base"}));
}

TEST(TrimmingFromEnd, RemovesAtMostUptoTrailingCharacters) {
    // The last argument is a limit, not an exact count: with 5, trimming stops after the two
    // slashes there are. A string made up only of that character may become empty.
    EXPECT_EQ(trimmingFromEnd("models//", '/', 1), "models/");
    EXPECT_EQ(trimmingFromEnd("models//", '/', 5), "models");
    EXPECT_EQ(trimmingFromEnd("models", '/', 1), "models");
    EXPECT_EQ(trimmingFromEnd("///", '/', 5), "");
}

TEST(ResolveAbsolutePath, ExpandsTildeAndAnchorsRelativePaths) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Stops the test when HOME is missing, since the expectations below are built from it.
    ASSERT_FALSE(home.empty());
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(resolveAbsolutePath("~/models"), home + "/models");
    EXPECT_EQ(resolveAbsolutePath("~"), home);
    EXPECT_EQ(resolveAbsolutePath("/opt/models"), "/opt/models");
    EXPECT_EQ(resolveAbsolutePath("models/tiny"), cwd + "/models/tiny");
    // A tilde followed by an unknown user name is not expanded; the text is treated as an ordinary
    // relative path.
    EXPECT_EQ(resolveAbsolutePath("~nosuchuser-fendral/x"), cwd + "/~nosuchuser-fendral/x");
}

TEST(ConcurrencyUtilities, ActiveProcessorCountIsPositive) {
    EXPECT_GE(ConcurrencyUtilities::activeProcessorCount(), 1u);
}

// Every index runs once, and on the helper threads too at the caller's log level.
TEST(ConcurrencyUtilities, ForEachConcurrentlyRunsEveryIndexOnceWithinTheLimit) {
    const Logging::Scope logging(Logging::LogLevel::debug);
    for (const std::size_t concurrency : {1u, 2u, 8u}) {
        SCOPED_TRACE(concurrency);
        std::vector<std::atomic<int>> runs(20);
        // Atomics cannot be moved, so both vectors get their full size up front.
        std::vector<std::atomic<Logging::LogLevel>> levels(runs.size());
        std::atomic<int> running{0}, mostAtOnce{0};
        ConcurrencyUtilities::forEachConcurrently(runs.size(), concurrency, [&](std::size_t index) {
            const int now = ++running;
            // Keeps a running maximum without a lock. A failed exchange reloads `seen`, and the
            // loop ends once the stored maximum is no smaller than `now`: with now = 3 and seen =
            // 2, another thread storing 3 first ends it without a write.
            for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {}
            ++runs[index];
            levels[index] = Logging::currentLevel();
            --running;
        });
        for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
        for (const auto& level : levels) EXPECT_EQ(level.load(), Logging::LogLevel::debug);
        // Only the upper bound is checked, because scheduling may keep the loop from ever reaching
        // the limit.
        EXPECT_LE(mostAtOnce.load(), static_cast<int>(concurrency));
    }
}

TEST(ConcurrencyUtilities, ForEachConcurrentlyFinishesTheOthersBeforeRethrowing) {
    std::atomic<int> finished{0};
    EXPECT_THROW(ConcurrencyUtilities::forEachConcurrently(6, 3,
                                                           [&](std::size_t index) {
                                                               if (index == 2) throw std::runtime_error("item 2");
                                                               ++finished;
                                                           }),
                 std::runtime_error);
    // Item 2 throws before it is counted, so 5 of the 6 items finish; giving up at the first
    // failure could leave fewer.
    EXPECT_EQ(finished.load(), 5);
}
