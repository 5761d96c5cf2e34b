/*
 * Turns the bytes of a piece into vocabulary ids by applying ranked merges. The constructor
 * resolves the byte symbols and merge rules to ids once, so encoding compares integers and never
 * builds token texts. Merges sit in a hash table keyed by the pair of ids, filled during
 * construction and read by encodePiece through merge().
 */
#include "Platform/Tokenizers/BpeModel.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "Platform/Tokenizers/ByteLevelAlphabet.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"

namespace Platform::Tokenizers {

BpeModel::BpeModel(TokenTable vocabulary, const MergeList& merges) : tokens_(std::move(vocabulary)) {
    const auto& alphabet = ByteLevelAlphabet::shared();
    for (int byte = 0; byte < 256; ++byte) {
        const auto found = id(alphabet.symbol(static_cast<unsigned char>(byte)));
        // Requiring all 256 symbols lets encodePiece look up a byte without a failure case.
        if (!found) throw TokenizerError("Invalid tokenizer data: the vocabulary lacks the symbol of byte " + std::to_string(byte));
        byteIds_[byte] = *found;
    }
    // A power of two lets a mask replace the modulo, and doubling keeps at least half the slots
    // empty, which is what ends the probe loops. For example, 50 merges ask for 100 slots and get
    // 128.
    merges_.resize(std::bit_ceil(std::max<std::size_t>(merges.size() * 2, 32)));
    std::string mergedText;
    for (std::size_t rank = 0; rank < merges.size(); ++rank) {
        const auto [left, right] = merges[rank];
        // The result of a merge is the token whose text is both halves joined, so "ab" and "c"
        // need "abc" in the vocabulary.
        mergedText.assign(left).append(right);
        const auto leftId = id(left);
        const auto rightId = id(right);
        const auto mergedId = id(mergedText);
        if (!leftId || !rightId || !mergedId) {
            throw TokenizerError("Invalid tokenizer data: merge \"" + std::string(left) + " " + std::string(right) +
                                 "\" uses unknown tokens");
        }
        // The position in the list is the rank; a lower rank is applied earlier.
        addMerge(*leftId, *rightId, static_cast<int>(rank), *mergedId);
    }
}

// Linear probing from the pair's hash slot. Ids are not negative, so a real key cannot equal the
// all-ones emptyPair.
void BpeModel::addMerge(int left, int right, int rank, int mergedId) {
    const auto pair = pairKey(left, right);
    const auto mask = merges_.size() - 1;
    auto index = slotOf(pair, mask);
    while (merges_[index].pair != emptyPair) {
        if (merges_[index].pair == pair) return;  // the first rank of a repeated merge holds
        index = (index + 1) & mask;
    }
    merges_[index] = {pair, rank, mergedId};
}

// Must probe in the same way as addMerge; reaching an empty slot proves the pair has no merge.
const BpeModel::Merge* BpeModel::merge(int left, int right) const {
    const auto pair = pairKey(left, right);
    const auto mask = merges_.size() - 1;
    for (auto index = slotOf(pair, mask); merges_[index].pair != emptyPair; index = (index + 1) & mask) {
        if (merges_[index].pair == pair) return &merges_[index];
    }
    return nullptr;
}

void BpeModel::encodePiece(std::string_view bytes, std::vector<int>& ids) const {
    std::vector<int> symbols;
    symbols.reserve(bytes.size());
    for (const char byte : bytes) symbols.push_back(byteIds_[static_cast<unsigned char>(byte)]);

    // Merge the best-ranked adjacent pair everywhere it occurs, until no pair has a merge.
    std::vector<int> merged;
    while (symbols.size() > 1) {
        const Merge* best = nullptr;
        std::size_t bestPosition = 0;
        for (std::size_t position = 0; position + 1 < symbols.size(); ++position) {
            const auto* candidate = merge(symbols[position], symbols[position + 1]);
            // The strict comparison keeps the leftmost occurrence of the best pair.
            if (candidate && (!best || candidate->rank < best->rank)) {
                best = candidate;
                bestPosition = position;
            }
        }
        if (!best) break;
        // Copied out because the scan below compares every position against this one pair.
        const int left = symbols[bestPosition];
        const int right = symbols[bestPosition + 1];
        merged.clear();
        for (std::size_t position = 0; position < symbols.size(); ++position) {
            if (position + 1 < symbols.size() && symbols[position] == left && symbols[position + 1] == right) {
                merged.push_back(best->mergedId);
                // Skips the right half just consumed, so occurrences do not overlap: with a merge
                // of a and a, "aaa" becomes "aa", "a".
                ++position;
            } else {
                merged.push_back(symbols[position]);
            }
        }
        // Each round shortens the list by at least one symbol, so the loop ends. Swapping reuses
        // both buffers.
        symbols.swap(merged);
    }
    // Appends, so the ids of earlier pieces stay in place; an empty piece adds nothing.
    ids.insert(ids.end(), symbols.begin(), symbols.end());
}

}  // namespace Platform::Tokenizers
