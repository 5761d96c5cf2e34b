#pragma once

#include <vector>

#include "Sablon/LogitsFilters/LogitsFiltering.hpp"
#include "Sablon/Models/SpecialTokens.hpp"

namespace Sablon {

// Keeps the text from starting with a blank or ending at once: at the step whose token list is exactly
// `sampleBegin` long, the whitespace and end tokens are suppressed.
class SuppressBlankFilter final : public LogitsFiltering {
public:
    SuppressBlankFilter(SpecialTokens specialTokens, std::int64_t sampleBegin);

    Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits,
                                          std::span<const std::int64_t> tokens) override;

    const SpecialTokens& specialTokens() const { return specialTokens_; }
    std::int64_t sampleBegin() const { return sampleBegin_; }
    const std::vector<Platform::ML::MultiArray::Shape>& suppressTokenIndexes() const { return suppressTokenIndexes_; }

private:
    SpecialTokens specialTokens_;
    std::int64_t sampleBegin_;
    std::vector<Platform::ML::MultiArray::Shape> suppressTokenIndexes_;
};

}  // namespace Sablon
