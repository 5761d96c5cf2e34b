#pragma once

#include <string>
#include <vector>

#include "Platform/Tokenizers/MergeList.hpp"
#include "Platform/Tokenizers/TokenTable.hpp"

namespace Platform::Tokenizers {

struct AddedToken {
    int id = 0;
    std::string content;
    bool special = false;
};

// The model of tokenizer.json: a byte-level BPE vocabulary with its merges and added tokens.
struct TokenizerData {
    std::string modelType = "BPE";
    TokenTable vocabulary;
    MergeList merges;
    std::vector<AddedToken> addedTokens;
    std::string preTokenizerType = "ByteLevel";
    bool addPrefixSpace = false;
};

}  // namespace Platform::Tokenizers
