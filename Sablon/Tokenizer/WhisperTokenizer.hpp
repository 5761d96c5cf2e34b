#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Sablon/Models/SpecialTokens.hpp"

namespace Sablon {

// Token ids grouped into words; the two lists have equal length.
struct WordTokens {
    std::vector<std::string> words;
    std::vector<std::vector<int>> wordTokens;

    friend bool operator==(const WordTokens&, const WordTokens&) = default;
};

// The tokenizer the engine programs against.
class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;

    virtual std::vector<int> encode(std::string_view text) const = 0;
    virtual std::string decode(std::span<const int> tokens) const = 0;
    virtual std::optional<int> convertTokenToId(std::string_view token) const = 0;
    virtual std::optional<std::string> convertIdToToken(int id) const = 0;
    // One more than the highest token id the tokenizer knows, added tokens included.
    virtual int vocabularySize() const = 0;
    virtual const SpecialTokens& specialTokens() const = 0;
    virtual const std::set<int>& allLanguageTokens() const = 0;
    virtual WordTokens splitToWordTokens(std::span<const int> tokenIds) const = 0;
};

}  // namespace Sablon
