#include "Platform/Tokenizers/AddedTokens.hpp"

#include <algorithm>

namespace Platform::Tokenizers {

AddedTokens::AddedTokens(const std::vector<AddedToken>& tokens) {
    for (const auto& token : tokens) {
        if (token.content.empty()) continue;
        const auto [entry, inserted] = ids_.emplace(token.content, token.id);
        if (!inserted) continue;
        contents_.try_emplace(token.id, token.content);
        candidatesByFirstByte_[static_cast<unsigned char>(token.content.front())].push_back(&entry->first);
    }
    for (auto& candidates : candidatesByFirstByte_) {
        std::sort(candidates.begin(), candidates.end(),
                  [](const std::string* left, const std::string* right) { return left->size() > right->size(); });
    }
}

std::optional<std::pair<int, std::size_t>> AddedTokens::matchAt(std::string_view text, std::size_t position) const {
    for (const auto* candidate : candidatesByFirstByte_[static_cast<unsigned char>(text[position])]) {
        if (text.substr(position).starts_with(*candidate)) return std::pair{ids_.find(*candidate)->second, candidate->size()};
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
        if (position > plainStart) segments.push_back({text.substr(plainStart, position - plainStart), std::nullopt});
        segments.push_back({{}, match->first});
        position += match->second;
        plainStart = position;
    }
    if (plainStart < text.size()) segments.push_back({text.substr(plainStart), std::nullopt});
    return segments;
}

std::optional<int> AddedTokens::id(std::string_view content) const {
    const auto found = ids_.find(content);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
}

const std::string* AddedTokens::content(int id) const {
    const auto found = contents_.find(id);
    return found == contents_.end() ? nullptr : &found->second;
}

}  // namespace Platform::Tokenizers
