/*
 * Maps token texts to ids and back. Texts are appended to one buffer, an open-addressing hash
 * table finds them, and a second array leads from an id to its slot. Lookups rely on the table
 * being at most half full with a power-of-two size, which insert keeps up by growing first.
 */
#include "Platform/Tokenizers/TokenTable.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "Platform/Tokenizers/TokenizerError.hpp"

namespace Platform::Tokenizers {

// Room for twice the expected tokens, rounded up to a power of two so that a mask can pick the
// slot.
TokenTable::TokenTable(std::size_t expectedSize) : slots_(std::bit_ceil(std::max<std::size_t>(expectedSize * 2, 32))) {
    texts_.reserve(expectedSize * 8);
    slotById_.reserve(expectedSize);
}

std::uint32_t TokenTable::hashOf(std::string_view text) {
    // FNV-1a: token texts are short, so a simple byte hash beats anything with a setup cost.
    std::uint32_t hash = 2166136261u;
    for (const char byte : text) hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    return hash;
}

bool TokenTable::insert(std::string_view text, int id) {
    if (id < 0 || id >= maximumId) throw TokenizerError("Invalid tokenizer data: token id " + std::to_string(id) + " is out of range");
    // Comes before the index is computed, since growing moves the slots. With 32 slots the 17th
    // insertion triggers it.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const auto hash = hashOf(text);
    const auto mask = slots_.size() - 1;
    auto index = hash & mask;
    while (slots_[index].id >= 0) {
        // Comparing hashes first avoids most text comparisons. A known text returns false and
        // keeps its earlier id.
        if (slots_[index].hash == hash && textOf(slots_[index]) == text) return false;
        index = (index + 1) & mask;
    }
    slots_[index] = {hash, id, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
    texts_.append(text);
    ++size_;
    // Ids may arrive in any order or with gaps; the gaps hold -1.
    if (static_cast<std::size_t>(id) >= slotById_.size()) slotById_.resize(static_cast<std::size_t>(id) + 1, -1);
    // Several texts may share an id; the first one inserted remains the text of that id.
    if (slotById_[id] < 0) slotById_[id] = static_cast<std::int32_t>(index);
    return true;
}

std::optional<int> TokenTable::id(std::string_view text) const {
    // With no slots the mask would wrap around and the probe would read outside the table.
    if (slots_.empty()) return std::nullopt;
    const auto hash = hashOf(text);
    const auto mask = slots_.size() - 1;
    for (auto index = hash & mask; slots_[index].id >= 0; index = (index + 1) & mask) {
        if (slots_[index].hash == hash && textOf(slots_[index]) == text) return slots_[index].id;
    }
    return std::nullopt;
}

std::optional<std::string_view> TokenTable::text(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= slotById_.size() || slotById_[id] < 0) return std::nullopt;
    return textOf(slots_[slotById_[id]]);
}

// Doubles the table and places the entries anew from their stored hashes, without touching the
// texts.
void TokenTable::grow() {
    const auto old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(old.size() * 2, 32), Slot{});
    std::vector<std::int32_t> slotById(slotById_.size(), -1);
    const auto mask = slots_.size() - 1;
    for (std::size_t oldIndex = 0; oldIndex < old.size(); ++oldIndex) {
        const auto& slot = old[oldIndex];
        if (slot.id < 0) continue;
        auto index = slot.hash & mask;
        while (slots_[index].id >= 0) index = (index + 1) & mask;
        slots_[index] = slot;
        // When texts share an id, just the slot recorded before the move is carried over, so
        // text() keeps giving the same answer.
        if (slotById_[slot.id] == static_cast<std::int32_t>(oldIndex)) slotById[slot.id] = static_cast<std::int32_t>(index);
    }
    slotById_ = std::move(slotById);
}

}  // namespace Platform::Tokenizers
