#pragma once

#include <vector>

#include "Sablon/LogitsFilters/LogitsFiltering.hpp"

namespace Sablon {

// Tokens the caller never wants, suppressed at every step. Ids outside the vocabulary are ignored.
class SuppressTokensFilter final : public LogitsFiltering {
public:
    explicit SuppressTokensFilter(std::vector<std::int64_t> suppressTokens);

    Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits,
                                          std::span<const std::int64_t> tokens) override;

    const std::vector<std::int64_t>& suppressTokens() const { return suppressTokens_; }
    const std::vector<Platform::ML::MultiArray::Shape>& suppressTokenIndexes() const { return suppressTokenIndexes_; }

private:
    std::vector<std::int64_t> suppressTokens_;
    std::vector<Platform::ML::MultiArray::Shape> suppressTokenIndexes_;
};

}  // namespace Sablon
