#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Tokenizers/TokenizerData.hpp"

namespace Platform::Tokenizers {

// Transparent hashing so that look-ups by string_view do not allocate.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TokenIds = std::unordered_map<std::string, int, StringHash, std::equal_to<>>;

// A byte-level BPE vocabulary with its ranked merges, working on ids throughout.
class BpeModel {
public:
    // Throws TokenizerError when a merge or a byte symbol is missing from the vocabulary.
    explicit BpeModel(const TokenizerData& data);
    // Holds pointers into its own tables: movable, not copyable.
    BpeModel(const BpeModel&) = delete;
    BpeModel& operator=(const BpeModel&) = delete;
    BpeModel(BpeModel&&) noexcept = default;
    BpeModel& operator=(BpeModel&&) noexcept = default;

    // Appends the ids of one pre-tokenized piece (raw bytes) to `ids`.
    void encodePiece(std::string_view bytes, std::vector<int>& ids) const;

    std::optional<int> id(std::string_view token) const;
    // Nothing for ids outside the vocabulary.
    const std::string* token(int id) const;

private:
    struct Merge {
        int rank;
        int mergedId;
    };
    static std::uint64_t pairKey(int left, int right) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) | static_cast<std::uint32_t>(right);
    }
    const Merge* merge(int left, int right) const;

    TokenIds ids_;
    std::vector<const std::string*> tokensById_;
    std::unordered_map<std::uint64_t, Merge> merges_;
    std::array<int, 256> byteIds_{};
};

}  // namespace Platform::Tokenizers
