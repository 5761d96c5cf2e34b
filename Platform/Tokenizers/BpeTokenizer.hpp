#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Tokenizers/AddedTokens.hpp"
#include "Platform/Tokenizers/BpeModel.hpp"
#include "Platform/Tokenizers/PreTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerConfig.hpp"
#include "Platform/Tokenizers/TokenizerData.hpp"

namespace Platform::Tokenizers {

// A byte-level BPE tokenizer in the Hugging Face layout. Immutable once built; safe to share
// between threads.
class BpeTokenizer {
public:
    // Strict mode also refuses a configuration that names no supported tokenizer class.
    // Throws TokenizerError.
    BpeTokenizer(const TokenizerConfig& config, TokenizerData data, bool strict);

    std::vector<int> encode(std::string_view text) const;
    // Ids outside the vocabulary are skipped; bytes that do not form UTF-8 become U+FFFD.
    std::string decode(std::span<const int> ids) const;

    std::optional<int> convertTokenToId(std::string_view token) const;
    std::optional<std::string> convertIdToToken(int id) const;
    // One more than the highest id of the vocabulary and the added tokens together.
    int vocabularySize() const { return std::max(model_.idLimit(), addedTokens_.idLimit()); }

private:
    BpeModel model_;
    AddedTokens addedTokens_;
    PreTokenizer preTokenizer_;
};

}  // namespace Platform::Tokenizers
