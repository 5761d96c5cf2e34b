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

// Whether the folder has an entry of that name, whatever it is (a dangling link or a FIFO counts).
bool hasEntry(const std::filesystem::path& file);

// Nothing when the folder has no configuration entry. A file that cannot be read or parsed throws
// TokenizerError naming it.
std::optional<TokenizerConfig> readTokenizerConfig(const std::filesystem::path& folder);
TokenizerData readTokenizerData(const std::filesystem::path& folder);

}  // namespace Platform::Tokenizers
