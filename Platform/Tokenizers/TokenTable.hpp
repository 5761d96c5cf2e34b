#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Tokenizers {

// Token text ↔ id for a whole vocabulary: texts in one buffer, an open-addressing index over them.
// Built once, then read-only; far cheaper to build and probe than a node-based map.
class TokenTable {
public:
    TokenTable() = default;
    explicit TokenTable(std::size_t expectedSize);

    // Ids index a table, so a corrupt file must not name enormous ones.
    static constexpr int maximumId = 1 << 24;

    // Keeps the first id given for a text; returns false for a repeated text. Throws TokenizerError
    // for an id outside [0, maximumId).
    bool insert(std::string_view text, int id);
    std::optional<int> id(std::string_view text) const;
    // Nothing for ids without a text.
    std::optional<std::string_view> text(int id) const;
    // One more than the highest id with a text; 0 for an empty table.
    int idLimit() const { return static_cast<int>(slotById_.size()); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t id = -1;  // -1: empty
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    static std::uint32_t hashOf(std::string_view text);
    std::string_view textOf(const Slot& slot) const { return std::string_view(texts_).substr(slot.offset, slot.length); }
    void grow();

    std::string texts_;
    std::vector<Slot> slots_;
    std::vector<std::int32_t> slotById_;  // -1 where no text
    std::size_t size_ = 0;
};

}  // namespace Platform::Tokenizers
