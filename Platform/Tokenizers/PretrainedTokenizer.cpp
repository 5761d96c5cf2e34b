/*
 * Fetches a repository's tokenizer files through the hub client, reads the configuration and data
 * from the resulting folder, and builds the tokenizer.
 */
#include "Platform/Tokenizers/PretrainedTokenizer.hpp"

#include "Platform/Tokenizers/TokenizerError.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"

namespace Platform::Tokenizers {

BpeTokenizer loadPretrainedTokenizer(std::string_view repoId, const Hub::HubApi& hub, bool strict) {
    const auto folder =
        hub.snapshot(repoId, {std::string(tokenizerDataFileName), std::string(tokenizerConfigFileName)});
    auto config = readTokenizerConfig(folder);
    // Without strict mode a missing configuration is tolerated and replaced by a default one
    // below.
    if (!config && strict) {
        throw TokenizerError("Repository " + std::string(repoId) + " has no " + std::string(tokenizerConfigFileName));
    }
    return BpeTokenizer(config.value_or(TokenizerConfig{}), readTokenizerData(folder), strict);
}

}  // namespace Platform::Tokenizers
