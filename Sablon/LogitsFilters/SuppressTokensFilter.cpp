/*
 * Applies one fixed suppression list to the logits, whatever has been decoded so far.
 */
#include "Sablon/LogitsFilters/SuppressTokensFilter.hpp"

#include "Sablon/LogitsFilters/TokenIndexes.hpp"

namespace Sablon {

// The indexes are built from the member, as the parameter is already moved from; suppressTokens_
// must stay declared first.
SuppressTokensFilter::SuppressTokensFilter(std::vector<std::int64_t> suppressTokens)
    : suppressTokens_(std::move(suppressTokens)), suppressTokenIndexes_(tokenIndexes(suppressTokens_)) {}

Platform::ML::MultiArray SuppressTokensFilter::filterLogits(Platform::ML::MultiArray logits,
                                                            std::span<const std::int64_t>) {
    suppressIndexes(logits, suppressTokenIndexes_);
    return logits;
}

}  // namespace Sablon
