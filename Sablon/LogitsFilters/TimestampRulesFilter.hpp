#pragma once

#include <optional>

#include "Sablon/LogitsFilters/LogitsFiltering.hpp"
#include "Sablon/Models/SpecialTokens.hpp"

namespace Sablon {

// Whisper's timestamp grammar: timestamps come in pairs, never go backwards, the no-timestamps token
// is never sampled, the first timestamp is at most `maxInitialTimestampIndex` steps, and a timestamp is
// forced when the timestamps together outweigh every text token. `sampleBegin` is where the sampled
// part starts; a prompt's trailing timestamp slot belongs to it, since it opens the first segment.
class TimestampRulesFilter final : public LogitsFiltering {
public:
    TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin,
                         std::optional<std::int64_t> maxInitialTimestampIndex, bool isModelMultilingual);

    Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits,
                                          std::span<const std::int64_t> tokens) override;

    const SpecialTokens& specialTokens() const { return specialTokens_; }
    std::int64_t sampleBegin() const { return sampleBegin_; }
    const std::optional<std::int64_t>& maxInitialTimestampIndex() const { return maxInitialTimestampIndex_; }
    bool isModelMultilingual() const { return isModelMultilingual_; }

private:
    // Where the sampled tokens start; nothing while a multilingual prompt has no task token yet.
    std::optional<std::size_t> effectiveSampleBegin(std::span<const std::int64_t> tokens) const;
    void applyPairingRules(Platform::ML::MultiArray& logits, std::span<const std::int64_t> sampled) const;
    void applyInitialTimestampLimit(Platform::ML::MultiArray& logits) const;

    SpecialTokens specialTokens_;
    std::int64_t sampleBegin_;
    std::optional<std::int64_t> maxInitialTimestampIndex_;
    bool isModelMultilingual_;
};

}  // namespace Sablon
