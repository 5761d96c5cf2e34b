/*
 * Blocks the whitespace and end tokens at a single step of decoding, using two indexes prepared at
 * construction.
 */
#include "Sablon/LogitsFilters/SuppressBlankFilter.hpp"

#include "Sablon/LogitsFilters/TokenIndexes.hpp"

namespace Sablon {

SuppressBlankFilter::SuppressBlankFilter(SpecialTokens specialTokens, std::int64_t sampleBegin)
    : specialTokens_(specialTokens),
      sampleBegin_(sampleBegin),
      suppressTokenIndexes_({{0, 0, specialTokens.whitespaceToken}, {0, 0, specialTokens.endToken}}) {}

Platform::ML::MultiArray SuppressBlankFilter::filterLogits(Platform::ML::MultiArray logits,
                                                           std::span<const std::int64_t> tokens) {
    // Equality, not >=: with sampleBegin 4 only a list of 4 tokens is masked, so from 5 on the
    // text may contain blanks and end.
    if (static_cast<std::int64_t>(tokens.size()) == sampleBegin_) suppressIndexes(logits, suppressTokenIndexes_);
    return logits;
}

}  // namespace Sablon
