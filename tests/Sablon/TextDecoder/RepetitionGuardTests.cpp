/*
 * Checks that a token list counts as looping only when a long enough repeated run stands at its
 * very end. Cases are built by appending repeated runs to optional speech, then passed to
 * endsInRepetitionLoop.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Sablon/TextDecoder/RepetitionGuard.hpp"

namespace {

// The prefix is taken by value, so the runs are appended to a copy and the caller's list stays
// unchanged.
std::vector<std::int64_t> repeated(const std::vector<std::int64_t>& run, std::size_t times,
                                   std::vector<std::int64_t> before = {}) {
    for (std::size_t i = 0; i < times; ++i) before.insert(before.end(), run.begin(), run.end());
    return before;
}

TEST(RepetitionGuard, FindsALoopAtTheEndOnly) {
    // Sixty distinct ids, 100 to 159, contain no repetition of their own.
    std::vector<std::int64_t> speech(60);
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<std::int64_t>(100 + i);
    const struct {
        std::string name;
        std::vector<std::int64_t> tokens;
        bool loops;
    } cases[] = {
        {"one token 32 times", repeated({7}, 32), true},
        {"one token 31 times", repeated({7}, 31), false},
        {"\"/2\" 16 times after speech", repeated({11, 12}, 16, speech), true},
        {"16 tokens 4 times", repeated(std::vector<std::int64_t>(speech.begin(), speech.begin() + 16), 4), true},
        {"8 tokens 3 times", repeated(std::vector<std::int64_t>(speech.begin(), speech.begin() + 8), 3, speech), false},
        {"a loop that speech ended", [&] {
             // Forty repeats would count as a loop, but the speech after them ends it.
             auto tokens = repeated({7}, 40);
             tokens.insert(tokens.end(), speech.begin(), speech.end());
             return tokens;
         }(), false},
        {"speech", speech, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Sablon::endsInRepetitionLoop(c.tokens), c.loops) << c.name;
}

}  // namespace
