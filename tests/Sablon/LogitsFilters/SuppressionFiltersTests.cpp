/*
 * Checks three filters that mask logits in place: a fixed id list, the blank rule for the first
 * sampled position, and the restriction to language tokens. Each test fills a 40-entry array with
 * equal finite scores, so the ids found suppressed afterwards can only come from the filter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "LogitsFixtures.hpp"
#include "Sablon/LogitsFilters/LanguageLogitsFilter.hpp"
#include "Sablon/LogitsFilters/SuppressBlankFilter.hpp"
#include "Sablon/LogitsFilters/SuppressTokensFilter.hpp"

namespace {

using namespace LogitsFixtures;
using Sablon::LanguageLogitsFilter;
using Sablon::SuppressBlankFilter;
using Sablon::SuppressTokensFilter;

TEST(SuppressTokensFilter, WritesHalfMinusInfinityAndIgnoresIdsOutsideTheVocabulary) {
    // The ids -1, 40 and 1000000 lie outside 0 to 39, with 40 the first one past the end, so only
    // 5 and 7 may be written.
    SuppressTokensFilter filter({5, -1, smallVocabulary, 1000000, 7});
    auto logits = logitsOf(std::vector<float>(smallVocabulary, 1.0f));
    const auto filtered = filter.filterLogits(logits, std::vector<std::int64_t>{});

    EXPECT_TRUE(filtered.sharesStorageWith(logits));
    EXPECT_EQ(suppressedTokens(logits), (std::set<std::int64_t>{5, 7}));
    std::uint16_t bits = 0;
    std::memcpy(&bits, &logits.values<Platform::ML::Float16>()[5], sizeof bits);
    // Half-precision negative infinity has the sign bit and all five exponent bits set and a zero
    // fraction.
    EXPECT_EQ(bits, 0xFC00);
}

TEST(SuppressBlankFilter, FiresOnlyWhenTheListIsExactlySampleBeginLong) {
    const auto special = smallSpecialTokens();
    SuppressBlankFilter filter(special, 3);
    // The ids masked at length 3 are the whitespace token 3 and the end token 20; one token more
    // or fewer leaves the scores alone.
    const struct {
        std::vector<std::int64_t> tokens;
        std::set<std::int64_t> suppressed;
    } cases[] = {
        {{21, 22, 24}, {3, 20}},
        {{21, 22, 24, 5}, {}},
        {{21, 22}, {}},
    };
    for (const auto& testCase : cases) {
        auto logits = logitsOf(std::vector<float>(smallVocabulary, 0.0f));
        filter.filterLogits(logits, testCase.tokens);
        EXPECT_EQ(suppressedTokens(logits), testCase.suppressed) << testCase.tokens.size() << " tokens";
    }
}

TEST(LanguageLogitsFilter, LeavesOnlyLanguageTokensOnceTheListReachesSampleBegin) {
    LanguageLogitsFilter filter({22, 23}, smallVocabulary, 1);
    EXPECT_EQ(filter.nonLanguageTokenIndexes().size(), smallVocabulary - 2);

    auto early = logitsOf(std::vector<float>(smallVocabulary, 0.0f));
    // With a sample begin of 1 an empty list is still too short, so nothing is masked yet.
    filter.filterLogits(early, std::vector<std::int64_t>{});
    EXPECT_TRUE(suppressedTokens(early).empty());

    auto logits = logitsOf(std::vector<float>(smallVocabulary, 0.0f));
    filter.filterLogits(logits, std::vector<std::int64_t>{21});
    auto expected = range(0, smallVocabulary);
    expected.erase(22);
    expected.erase(23);
    EXPECT_EQ(suppressedTokens(logits), expected);
}

}  // namespace
