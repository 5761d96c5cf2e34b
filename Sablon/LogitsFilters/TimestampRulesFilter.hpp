#pragma once

#include <optional>

#include "Sablon/LogitsFilters/LogitsFiltering.hpp"
#include "Sablon/Models/SpecialTokens.hpp"

namespace Sablon {

// Whisper's timestamp grammar: timestamps come in pairs, never go backwards, the no-timestamps token
// is never sampled, and a timestamp is forced when the timestamps together outweigh every text token.
class TimestampRulesFilter final : public LogitsFiltering {
public:
    TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin,
                         std::optional<std::int64_t> maxInitialTimestampIndex, bool isModelMultilingual);

    Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits,
                                          std::span<const std::int64_t> tokens) override;

    const SpecialTokens& specialTokens() const { return specialTokens_; }
    std::int64_t sampleBegin() const { return sampleBegin_; }
    // Kept with the filter; no rule reads it.
    const std::optional<std::int64_t>& maxInitialTimestampIndex() const { return maxInitialTimestampIndex_; }
    bool isModelMultilingual() const { return isModelMultilingual_; }

private:
    // Where the sampled tokens start; nothing while a multilingual prompt has no task token yet.
    std::optional<std::size_t> effectiveSampleBegin(std::span<const std::int64_t> tokens) const;
    void applyPairingRules(Platform::ML::MultiArray& logits, std::span<const std::int64_t> sampled) const;

    SpecialTokens specialTokens_;
    std::int64_t sampleBegin_;
    std::optional<std::int64_t> maxInitialTimestampIndex_;
    bool isModelMultilingual_;
};

}  // namespace Sablon
