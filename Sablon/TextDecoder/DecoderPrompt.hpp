#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Sablon/Models/Constants.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

struct DecoderPrompt {
    std::vector<std::int64_t> tokens;
    std::int64_t languageToken = 0;
    std::int64_t taskToken = 0;
};

// [SOT, language, task, timestamp mode] for a multilingual model, [SOT, timestamp mode] for an
// English-only one; previous text goes in front as [SOP, …] (its last textContext / 2 − 1 tokens,
// special tokens but timestamps dropped), a forced prefix at the end (its last textContext / 2, special
// tokens dropped), so that the window's sample has the other half of the decoder's text context.
// Without options: [SOT].
DecoderPrompt buildDecoderPrompt(const WhisperTokenizer& tokenizer, bool isModelMultilingual,
                                 const std::optional<DecodingOptions>& options,
                                 std::int64_t textContext = Constants::maxTokenContext);

}  // namespace Sablon
