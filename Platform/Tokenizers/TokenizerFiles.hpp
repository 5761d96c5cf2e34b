#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/Tokenizers/TokenizerConfig.hpp"
#include "Platform/Tokenizers/TokenizerData.hpp"

namespace Platform::Tokenizers {

inline constexpr std::string_view tokenizerDataFileName = "tokenizer.json";
inline constexpr std::string_view tokenizerConfigFileName = "tokenizer_config.json";

// Readers of the two files of a tokenizer folder; malformed content throws TokenizerError.
TokenizerConfig parseTokenizerConfig(std::string_view json);
TokenizerData parseTokenizerData(std::string_view json);

// Nothing when the folder holds no configuration file.
std::optional<TokenizerConfig> readTokenizerConfig(const std::filesystem::path& folder);
TokenizerData readTokenizerData(const std::filesystem::path& folder);

}  // namespace Platform::Tokenizers
