#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// The Whisper view of a BPE tokenizer: special-token ids resolved once, word splitting on top.
// Immutable after construction; usable from any thread.
class WhisperTokenizerWrapper : public WhisperTokenizer {
public:
    // `sourceFolder` is where the files were read from, for messages about them.
    WhisperTokenizerWrapper(std::shared_ptr<const Platform::Tokenizers::BpeTokenizer> tokenizer,
                            std::optional<std::filesystem::path> tokenizerFolder,
                            std::optional<std::filesystem::path> sourceFolder = std::nullopt);

    std::vector<int> encode(std::string_view text) const override;
    std::string decode(std::span<const int> tokens) const override;
    std::optional<int> convertTokenToId(std::string_view token) const override;
    std::optional<std::string> convertIdToToken(int id) const override;
    int vocabularySize() const override { return tokenizer_->vocabularySize(); }
    const SpecialTokens& specialTokens() const override { return specialTokens_; }
    const std::set<int>& allLanguageTokens() const override { return allLanguageTokens_; }
    // Splits on spaces, or on character boundaries for languages written without spaces.
    WordTokens splitToWordTokens(std::span<const int> tokenIds) const override;

    const std::optional<std::filesystem::path>& tokenizerFolder() const { return tokenizerFolder_; }
    const std::optional<std::filesystem::path>& sourceFolder() const { return sourceFolder_; }

private:
    SpecialTokens resolveSpecialTokens() const;
    std::set<int> resolveLanguageTokens() const;

    std::shared_ptr<const Platform::Tokenizers::BpeTokenizer> tokenizer_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    std::optional<std::filesystem::path> sourceFolder_;
    SpecialTokens specialTokens_;
    std::set<int> allLanguageTokens_;
};

}  // namespace Sablon
