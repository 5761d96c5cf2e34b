/*
 * Masks the logits so that only language tokens can win. The constructor turns the complement of
 * the language set into element indexes, and each filtering step just writes through that list
 * once the token list is long enough.
 */
#include "Sablon/LogitsFilters/LanguageLogitsFilter.hpp"

#include "Sablon/LogitsFilters/TokenIndexes.hpp"

namespace Sablon {

namespace {

// Collects the ids in [0, logitsDim) missing from `kept`, in ascending order: with kept {1, 3} and
// a size of 5 it gives 0, 2, 4.
std::vector<std::int64_t> tokensOutside(const std::set<std::int64_t>& kept, std::int64_t logitsDim) {
    std::vector<std::int64_t> others;
    for (std::int64_t token = 0; token < logitsDim; ++token) {
        if (!kept.contains(token)) others.push_back(token);
    }
    return others;
}

}  // namespace

// The last initialiser reads the member set, not the parameter, which has been moved from by then.
// This relies on allLanguageTokens_ being declared before the index list.
LanguageLogitsFilter::LanguageLogitsFilter(std::set<std::int64_t> allLanguageTokens, std::int64_t logitsDim,
                                           std::int64_t sampleBegin)
    : allLanguageTokens_(std::move(allLanguageTokens)),
      logitsDim_(logitsDim),
      sampleBegin_(sampleBegin),
      nonLanguageTokenIndexes_(tokenIndexes(tokensOutside(allLanguageTokens_, logitsDim))) {}

Platform::ML::MultiArray LanguageLogitsFilter::filterLogits(Platform::ML::MultiArray logits,
                                                            std::span<const std::int64_t> tokens) {
    // With sampleBegin 3, a list of 2 tokens is left alone, while 3 or more are masked.
    if (static_cast<std::int64_t>(tokens.size()) >= sampleBegin_) suppressIndexes(logits, nonLanguageTokenIndexes_);
    return logits;
}

}  // namespace Sablon
