/*
 * Finds literal tokens in raw text and cuts the text around them. The constructor fills a table
 * for lookups by text or id and groups the same tokens by first byte, so the scan compares just
 * the few that can start at a position.
 */
#include "Platform/Tokenizers/AddedTokens.hpp"

#include <algorithm>

namespace Platform::Tokenizers {

AddedTokens::AddedTokens(const std::vector<AddedToken>& tokens) : table_(tokens.size()) {
    for (const auto& token : tokens) {
        // Insertion is tested last and reports a repeated text, so the first entry for a text
        // keeps its id. An empty token must stay out: it has no front byte and would match without
        // advancing.
        if (token.content.empty() || token.id < 0 || !table_.insert(token.content, token.id)) continue;
        candidatesByFirstByte_[static_cast<unsigned char>(token.content.front())].emplace_back(token.content, token.id);
    }
    for (auto& candidates : candidatesByFirstByte_) {
        // With longer contents first, the first hit in matchAt is the longest one.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& left, const auto& right) { return left.first.size() > right.first.size(); });
    }
}

// The position must lie inside the text, since its byte selects the candidate list.
std::optional<std::pair<int, std::size_t>> AddedTokens::matchAt(std::string_view text, std::size_t position) const {
    for (const auto& [content, id] : candidatesByFirstByte_[static_cast<unsigned char>(text[position])]) {
        if (text.substr(position).starts_with(content)) return std::pair{id, content.size()};
    }
    return std::nullopt;
}

std::vector<AddedTokens::Segment> AddedTokens::segment(std::string_view text) const {
    std::vector<Segment> segments;
    std::size_t plainStart = 0;
    for (std::size_t position = 0; position < text.size();) {
        const auto match = matchAt(text, position);
        if (!match) {
            ++position;
            continue;
        }
        // Plain segments are views into the caller's text, which must outlive them. With "<x>"
        // added, "a<x>b" gives "a", the id, "b".
        if (position > plainStart) segments.push_back({text.substr(plainStart, position - plainStart), std::nullopt});
        segments.push_back({{}, match->first});
        position += match->second;
        plainStart = position;
    }
    if (plainStart < text.size()) segments.push_back({text.substr(plainStart), std::nullopt});
    return segments;
}

}  // namespace Platform::Tokenizers
