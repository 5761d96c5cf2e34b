#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Tokenizers/TokenTable.hpp"
#include "Platform/Tokenizers/MergeList.hpp"

namespace Platform::Tokenizers {

// A byte-level BPE vocabulary with its ranked merges, working on ids throughout.
class BpeModel {
public:
    // Throws TokenizerError when a merge or a byte symbol is missing from the vocabulary.
    BpeModel(TokenTable vocabulary, const MergeList& merges);

    // Appends the ids of one pre-tokenized piece (raw bytes) to `ids`.
    void encodePiece(std::string_view bytes, std::vector<int>& ids) const;

    std::optional<int> id(std::string_view token) const { return tokens_.id(token); }
    // Nothing for ids outside the vocabulary.
    std::optional<std::string_view> token(int id) const { return tokens_.text(id); }
    int idLimit() const { return tokens_.idLimit(); }

private:
    struct Merge {
        std::uint64_t pair = emptyPair;
        int rank = 0;
        int mergedId = 0;
    };
    static constexpr std::uint64_t emptyPair = ~std::uint64_t{0};
    static std::uint64_t pairKey(int left, int right) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) | static_cast<std::uint32_t>(right);
    }
    static std::size_t slotOf(std::uint64_t pair, std::size_t mask) {
        return static_cast<std::size_t>((pair * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    void addMerge(int left, int right, int rank, int mergedId);
    const Merge* merge(int left, int right) const;

    TokenTable tokens_;
    std::vector<Merge> merges_;  // open addressing, at most half full
    std::array<int, 256> byteIds_{};
};

}  // namespace Platform::Tokenizers
