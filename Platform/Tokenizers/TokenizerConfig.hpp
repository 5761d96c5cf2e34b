#pragma once

#include <optional>
#include <string>

namespace Platform::Tokenizers {

// What the tokenizer needs from tokenizer_config.json.
struct TokenizerConfig {
    std::optional<std::string> tokenizerClass;
    std::optional<std::string> bosToken;
    std::optional<std::string> eosToken;
    std::optional<std::string> unknownToken;
    std::optional<std::string> padToken;
};

}  // namespace Platform::Tokenizers
