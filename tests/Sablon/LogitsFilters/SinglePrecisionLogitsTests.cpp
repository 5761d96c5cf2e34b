/*
 * Checks that logits filters work on single-precision logits without costing them their precision.
 * The logits are spaced more finely than half precision can hold, so a value that made a round
 * trip through it would show up as changed. One test runs the engine's own filters on both types
 * and compares the suppressed tokens; the other wraps a filter that works in half precision and
 * checks what comes back in the caller's array.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "LogitsFixtures.hpp"
#include "Sablon/LogitsFilters/HalfPrecisionFilter.hpp"
#include "Sablon/LogitsFilters/SuppressTokensFilter.hpp"
#include "Sablon/LogitsFilters/TimestampRulesFilter.hpp"

namespace {

using namespace LogitsFixtures;
using Platform::ML::MultiArray;

MultiArray singleLogitsOf(const std::vector<float>& values) {
    return MultiArray::from<float>({1, 1, static_cast<std::int64_t>(values.size())}, values);
}

// Counterpart of suppressedTokens for float logits: a token counts as suppressed when its value is
// minus infinity, and the sign test keeps plus infinity out.
std::set<std::int64_t> suppressedSingles(const MultiArray& logits) {
    std::set<std::int64_t> suppressed;
    const auto values = logits.values<float>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isinf(values[i]) && values[i] < 0) suppressed.insert(static_cast<std::int64_t>(i));
    }
    return suppressed;
}

// Values that half precision cannot tell apart: 20 + k/1000.
std::vector<float> closeValues() {
    std::vector<float> values(smallVocabulary);
    // Between 16 and 32 half precision steps by 1/64, about 0.0156, so tokens 0 to 7 (20.000 to
    // 20.007) would all round to 20.0.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 20.0f + static_cast<float>(i) / 1000.0f;
    return values;
}

// The engine's filters suppress the same tokens in the decoder's single-precision logits as in a
// caller's model's half-precision ones, and leave the other values as they were.
TEST(SinglePrecisionLogits, FiltersSuppressTheSameTokensInEitherPrecision) {
    const auto special = smallSpecialTokens();
    // The last token is text after the timestamp slot 27, a state in which the timestamp rules
    // suppress 26 and 27. The nearly equal logits also give the open timestamps together about 20
    // + ln 12, well above any one text token, so the dominance rule takes part as well.
    const std::vector<std::int64_t> tokens{21, 22, 24, 27, 5};
    const auto values = closeValues();
    for (const auto& makeFilter : {
             std::function<std::shared_ptr<Sablon::LogitsFiltering>()>(
                 [] { return std::make_shared<Sablon::SuppressTokensFilter>(std::vector<std::int64_t>{5, 7, 99}); }),
             std::function<std::shared_ptr<Sablon::LogitsFiltering>()>(
                 [&] { return std::make_shared<Sablon::TimestampRulesFilter>(special, 3, std::nullopt, true); }),
         }) {
        auto half = logitsOf(values);
        auto single = singleLogitsOf(values);
        // A new filter is made for each precision, so nothing one run might keep can influence the
        // other.
        makeFilter()->filterLogits(half, tokens);
        makeFilter()->filterLogits(single, tokens);
        EXPECT_EQ(suppressedSingles(single), suppressedTokens(half));
        // Without this the comparison above would also pass if neither run suppressed anything.
        EXPECT_FALSE(suppressedSingles(single).empty());
        for (std::int64_t t = 0; t < smallVocabulary; ++t) {
            if (!suppressedSingles(single).contains(t)) {
                EXPECT_EQ(single.values<float>()[t], values[t]) << t;
            }
        }
    }
}

// A configured filter sees half precision, as the model interface defines it; what it changes is
// taken back, the rest keeps its single-precision value.
TEST(SinglePrecisionLogits, AHalfPrecisionFilterKeepsWhatItDoesNotChange) {
    class RaisesTokenTwo final : public Sablon::LogitsFiltering {
    public:
        MultiArray filterLogits(MultiArray logits, std::span<const std::int64_t>) override {
            seenHalf = logits.dataType() == Platform::ML::MultiArrayDataType::float16;
            // Writes to its argument in place: one raised value and one suppressed value, the two
            // kinds of change the wrapper has to carry back.
            logits.mutableDataPointer<Platform::ML::Float16>()[2] = Platform::ML::Float16(64);
            logits.mutableDataPointer<Platform::ML::Float16>()[4] = Sablon::suppressedLogit;
            return logits;
        }
        bool seenHalf = false;
    };
    const auto inner = std::make_shared<RaisesTokenTwo>();
    Sablon::HalfPrecisionFilter filter(inner);
    const auto values = closeValues();
    auto single = singleLogitsOf(values);
    const auto filtered = filter.filterLogits(single, std::vector<std::int64_t>{});
    EXPECT_TRUE(inner->seenHalf);
    // The changes must land in the caller's own storage, which is why the loop below reads single
    // and not filtered.
    EXPECT_TRUE(filtered.sharesStorageWith(single));
    for (std::int64_t t = 0; t < smallVocabulary; ++t) {
        // Token 3, for instance, must still be 20.003 although the inner filter was shown it as
        // 20.0. The value 64 is exact in both precisions, so equality holds there too.
        const float expected = t == 2 ? 64.0f : t == 4 ? -INFINITY : values[t];
        EXPECT_EQ(single.values<float>()[t], expected) << t;
    }
}

}  // namespace
