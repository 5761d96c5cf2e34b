#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Tokenizers/BpeModel.hpp"
#include "Platform/Tokenizers/TokenizerData.hpp"

namespace Platform::Tokenizers {

// Tokens matched literally in the input before any pre-tokenizing ("<|endoftext|>" and the like).
class AddedTokens {
public:
    struct Segment {
        std::string_view text;     // plain text, when `id` is absent
        std::optional<int> id;     // an added token
    };

    explicit AddedTokens(const std::vector<AddedToken>& tokens);
    // Holds pointers into its own tables: movable, not copyable.
    AddedTokens(const AddedTokens&) = delete;
    AddedTokens& operator=(const AddedTokens&) = delete;
    AddedTokens(AddedTokens&&) noexcept = default;
    AddedTokens& operator=(AddedTokens&&) noexcept = default;

    // Cuts text into plain runs and added tokens, taking the longest token at each position.
    std::vector<Segment> segment(std::string_view text) const;

    std::optional<int> id(std::string_view content) const;
    const std::string* content(int id) const;

private:
    std::optional<std::pair<int, std::size_t>> matchAt(std::string_view text, std::size_t position) const;

    TokenIds ids_;
    std::unordered_map<int, std::string> contents_;
    std::array<std::vector<const std::string*>, 256> candidatesByFirstByte_;  // longest first
};

}  // namespace Platform::Tokenizers
