/*
 * Stores merge rules as offsets and lengths into one shared text buffer, with the order of adding
 * as the rank.
 */
#include "Platform/Tokenizers/MergeList.hpp"

namespace Platform::Tokenizers {

void MergeList::reserve(std::size_t rules, std::size_t textBytes) {
    rules_.reserve(rules);
    texts_.reserve(textBytes);
}

void MergeList::add(std::string_view left, std::string_view right) {
    // The offset must be read before the append: adding "ab" and "c" to an empty list records 0,
    // 2, 1.
    rules_.push_back({static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(left.size()),
                      static_cast<std::uint32_t>(right.size())});
    texts_.append(left).append(right);
}

std::pair<std::string_view, std::string_view> MergeList::operator[](std::size_t rank) const {
    const auto& rule = rules_[rank];
    const std::string_view texts(texts_);
    // Both views point into the buffer, so a later add may invalidate them.
    return {texts.substr(rule.offset, rule.leftLength), texts.substr(rule.offset + rule.leftLength, rule.rightLength)};
}

}  // namespace Platform::Tokenizers
