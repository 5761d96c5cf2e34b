#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Tokenizers/TokenTable.hpp"
#include "Platform/Tokenizers/TokenizerData.hpp"

namespace Platform::Tokenizers {

// Tokens matched literally in the input before any pre-tokenizing ("<|endoftext|>" and the like).
class AddedTokens {
public:
    struct Segment {
        std::string_view text;  // plain text, when `id` is absent
        std::optional<int> id;  // an added token
    };

    explicit AddedTokens(const std::vector<AddedToken>& tokens);

    // Cuts text into plain runs and added tokens, taking the longest token at each position.
    std::vector<Segment> segment(std::string_view text) const;

    std::optional<int> id(std::string_view content) const { return table_.id(content); }
    std::optional<std::string_view> content(int id) const { return table_.text(id); }
    int idLimit() const { return table_.idLimit(); }

private:
    std::optional<std::pair<int, std::size_t>> matchAt(std::string_view text, std::size_t position) const;

    TokenTable table_;
    std::array<std::vector<std::pair<std::string, int>>, 256> candidatesByFirstByte_;  // longest first
};

}  // namespace Platform::Tokenizers
