#pragma once

#include <set>
#include <vector>

#include "Sablon/LogitsFilters/LogitsFiltering.hpp"

namespace Sablon {

// Leaves only language tokens open, for language detection. The list of the other tokens is built
// once, at construction.
class LanguageLogitsFilter final : public LogitsFiltering {
public:
    LanguageLogitsFilter(std::set<std::int64_t> allLanguageTokens, std::int64_t logitsDim, std::int64_t sampleBegin);

    Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits,
                                          std::span<const std::int64_t> tokens) override;

    const std::set<std::int64_t>& allLanguageTokens() const { return allLanguageTokens_; }
    std::int64_t logitsDim() const { return logitsDim_; }
    std::int64_t sampleBegin() const { return sampleBegin_; }
    const std::vector<Platform::ML::MultiArray::Shape>& nonLanguageTokenIndexes() const {
        return nonLanguageTokenIndexes_;
    }

private:
    std::set<std::int64_t> allLanguageTokens_;
    std::int64_t logitsDim_;
    std::int64_t sampleBegin_;
    std::vector<Platform::ML::MultiArray::Shape> nonLanguageTokenIndexes_;
};

}  // namespace Sablon
