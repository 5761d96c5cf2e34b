#include "Platform/Tokenizers/BpeModel.hpp"

#include "Platform/Tokenizers/ByteLevelAlphabet.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"

namespace Platform::Tokenizers {
namespace {

// Ids index a table; a corrupt file must not make it enormous.
constexpr int maximumTokenId = 1 << 24;

}  // namespace

BpeModel::BpeModel(const TokenizerData& data) {
    ids_.reserve(data.vocabulary.size());
    for (const auto& [token, id] : data.vocabulary) {
        if (id < 0 || id >= maximumTokenId) {
            throw TokenizerError("Invalid tokenizer data: token id " + std::to_string(id) + " is out of range");
        }
        const auto [entry, inserted] = ids_.emplace(token, id);
        if (!inserted) continue;
        if (static_cast<std::size_t>(id) >= tokensById_.size()) tokensById_.resize(id + 1, nullptr);
        if (!tokensById_[id]) tokensById_[id] = &entry->first;
    }
    const auto& alphabet = ByteLevelAlphabet::shared();
    for (int byte = 0; byte < 256; ++byte) {
        const auto found = id(alphabet.symbol(static_cast<unsigned char>(byte)));
        if (!found) throw TokenizerError("Invalid tokenizer data: the vocabulary lacks the symbol of byte " + std::to_string(byte));
        byteIds_[byte] = *found;
    }
    merges_.reserve(data.merges.size());
    int rank = 0;
    for (const auto& [left, right] : data.merges) {
        const auto leftId = id(left);
        const auto rightId = id(right);
        const auto mergedId = id(left + right);
        if (!leftId || !rightId || !mergedId) {
            throw TokenizerError("Invalid tokenizer data: merge \"" + left + " " + right + "\" uses unknown tokens");
        }
        merges_.try_emplace(pairKey(*leftId, *rightId), Merge{rank++, *mergedId});
    }
}

std::optional<int> BpeModel::id(std::string_view token) const {
    const auto found = ids_.find(token);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
}

const std::string* BpeModel::token(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= tokensById_.size()) return nullptr;
    return tokensById_[id];
}

const BpeModel::Merge* BpeModel::merge(int left, int right) const {
    const auto found = merges_.find(pairKey(left, right));
    return found == merges_.end() ? nullptr : &found->second;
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
            if (candidate && (!best || candidate->rank < best->rank)) {
                best = candidate;
                bestPosition = position;
            }
        }
        if (!best) break;
        const int left = symbols[bestPosition];
        const int right = symbols[bestPosition + 1];
        merged.clear();
        for (std::size_t position = 0; position < symbols.size(); ++position) {
            if (position + 1 < symbols.size() && symbols[position] == left && symbols[position + 1] == right) {
                merged.push_back(best->mergedId);
                ++position;
            } else {
                merged.push_back(symbols[position]);
            }
        }
        symbols.swap(merged);
    }
    ids.insert(ids.end(), symbols.begin(), symbols.end());
}

}  // namespace Platform::Tokenizers
