#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Platform::Tokenizers {

struct AddedToken {
    int id = 0;
    std::string content;
    bool special = false;
};

// The model of tokenizer.json: a byte-level BPE vocabulary with its merges and added tokens.
struct TokenizerData {
    std::string modelType = "BPE";
    std::vector<std::pair<std::string, int>> vocabulary;
    std::vector<std::pair<std::string, std::string>> merges;  // in rank order
    std::vector<AddedToken> addedTokens;
    std::string preTokenizerType = "ByteLevel";
    bool addPrefixSpace = false;
};

}  // namespace Platform::Tokenizers
