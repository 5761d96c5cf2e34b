/*
 * Applies the timestamp grammar to one step's logits by writing −infinity over ranges of token
 * ids. Each call derives its state afresh from the token list: first where sampling began, then
 * either the pairing rules or, at the first sampled position, the initial limit. The dominance
 * test runs last and may close everything below the timestamps.
 */
#include "Sablon/LogitsFilters/TimestampRulesFilter.hpp"

#include <algorithm>

#include "Sablon/LogitsFilters/LogitsValues.hpp"
#include "Sablon/LogitsFilters/TimestampDominance.hpp"

namespace Sablon {

using Platform::ML::MultiArray;

TimestampRulesFilter::TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin,
                                           std::optional<std::int64_t> maxInitialTimestampIndex,
                                           bool isModelMultilingual)
    : specialTokens_(specialTokens),
      sampleBegin_(sampleBegin),
      maxInitialTimestampIndex_(maxInitialTimestampIndex),
      isModelMultilingual_(isModelMultilingual) {}

std::optional<std::size_t> TimestampRulesFilter::effectiveSampleBegin(std::span<const std::int64_t> tokens) const {
    const auto begin = static_cast<std::size_t>(std::max<std::int64_t>(sampleBegin_, 0));
    if (!isModelMultilingual_) return begin;
    // The task token follows the start of transcript, behind any previous-text prompt.
    const auto startOfTranscript = std::find(tokens.begin(), tokens.end(), specialTokens_.startOfTranscriptToken);
    // Without a start of transcript the search covers the first three tokens of the list.
    const auto headBegin = startOfTranscript == tokens.end() ? tokens.begin() : startOfTranscript;
    const auto headEnd = headBegin + std::min<std::ptrdiff_t>(3, tokens.end() - headBegin);
    const auto task = std::find_if(headBegin, headEnd, [&](std::int64_t token) {
        return token == specialTokens_.transcribeToken || token == specialTokens_.translateToken;
    });
    if (task == headEnd) return std::nullopt;
    // The later of the two positions wins: with `sampleBegin_` 4 and the task token at index 6,
    // sampling starts at 7.
    return std::max(begin, static_cast<std::size_t>(task - tokens.begin()) + 1);
}

// `sampled` must not be empty, which filterLogits ensures by calling this only when tokens lie
// past the start.
void TimestampRulesFilter::applyPairingRules(MultiArray& logits, std::span<const std::int64_t> sampled) const {
    const std::int64_t timeTokenBegin = specialTokens_.timeTokenBegin;
    const std::int64_t vocabulary = logits.shape().back();
    const auto isTimestamp = [&](std::int64_t token) { return token >= timeTokenBegin; };

    const bool lastWasTimestamp = isTimestamp(sampled.back());
    // A lone sampled token counts as preceded by a timestamp, so an opening timestamp must be
    // followed by text.
    const bool penultimateWasTimestamp = sampled.size() < 2 || isTimestamp(sampled[sampled.size() - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp) {
            suppressTokenRange(logits, timeTokenBegin, vocabulary);
        } else {
            // Text and then one timestamp: ids below the end token close, leaving the end token or
            // a second timestamp.
            suppressTokenRange(logits, 0, specialTokens_.endToken);
        }
    }

    const auto lastTimestamp = std::find_if(sampled.rbegin(), sampled.rend(), isTimestamp);
    if (lastTimestamp != sampled.rend()) {
        const bool closesPair = lastWasTimestamp && !penultimateWasTimestamp;
        // A timestamp just after text may be repeated to open the next segment. With
        // `timeTokenBegin` 100 and a last timestamp of 105, ids 100 to 104 close in that case, and
        // 100 to 105 otherwise.
        const std::int64_t limit = closesPair ? *lastTimestamp : *lastTimestamp + 1;
        suppressTokenRange(logits, timeTokenBegin, limit);
    }
}

void TimestampRulesFilter::applyInitialTimestampLimit(MultiArray& logits) const {
    if (!maxInitialTimestampIndex_) return;
    const std::int64_t vocabulary = logits.shape().back();
    // Clamping keeps the sum below from overflowing on a huge limit; a limit of 50 leaves offsets
    // 0 to 50 open.
    const std::int64_t steps = std::clamp<std::int64_t>(*maxInitialTimestampIndex_, 0, vocabulary);
    suppressTokenRange(logits, specialTokens_.timeTokenBegin + steps + 1, vocabulary);
}

MultiArray TimestampRulesFilter::filterLogits(MultiArray logits, std::span<const std::int64_t> tokens) {
    const auto begin = effectiveSampleBegin(tokens);
    if (!begin || tokens.size() < *begin) return logits;

    suppressTokenRange(logits, specialTokens_.noTimestampsToken, specialTokens_.noTimestampsToken + 1);
    if (tokens.size() > *begin) {
        applyPairingRules(logits, tokens.subspan(*begin));
    } else {
        applyInitialTimestampLimit(logits);
    }

    // Must follow the suppressions above, so that only tokens still allowed are weighed against
    // each other.
    if (sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(logits, specialTokens_.timeTokenBegin)) {
        suppressTokenRange(logits, 0, specialTokens_.timeTokenBegin);
    }
    return logits;
}

}  // namespace Sablon
