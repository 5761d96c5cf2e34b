#pragma once

#include <string_view>

#include "Platform/Hub/HubApi.hpp"
#include "Platform/Tokenizers/BpeTokenizer.hpp"

namespace Platform::Tokenizers {

// Fetches the repository's tokenizer files into the hub client's cache (or finds them there when
// the client is offline) and builds the tokenizer. Throws HubError or TokenizerError.
BpeTokenizer loadPretrainedTokenizer(std::string_view repoId, const Hub::HubApi& hub, bool strict);

}  // namespace Platform::Tokenizers
