#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Sablon/Models/Constants.hpp"
#include "Sablon/Models/ModelVariant.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon::ModelUtilities {

// "openai/whisper-" + the variant's description.
std::string tokenizerRepositoryName(ModelVariant variant);

// Where the hub client keeps the variant's tokenizer repository under a download base (its own
// default base when none is given). The engine searches this place under the model folder too.
std::filesystem::path tokenizerCacheLocation(ModelVariant variant, const std::optional<std::filesystem::path>& downloadBase);

// A tokenizer file that no local place has, while downloading it is not allowed.
class TokenizerFilesMissing : public std::runtime_error {
public:
    TokenizerFilesMissing(std::string missingFile, const std::string& message)
        : std::runtime_error(message), missingFile_(std::move(missingFile)) {}

    // "tokenizer.json" or "tokenizer_config.json".
    const std::string& missingFile() const { return missingFile_; }

private:
    std::string missingFile_;
};

// Looks for tokenizer.json in the hub cache of the variant's repository under the tokenizer folder,
// then in the folder itself, then in each additional path; the first place that has one is used.
// Only when none has one, or the one found comes without tokenizer_config.json, is the tokenizer
// downloaded from `endpoint` into that cache, or, when `allowDownload` is false, TokenizerFilesMissing
// thrown. Throws TokenizerError naming the file when the local copy cannot be read or built, and the
// hub's or the tokenizer's error when the download fails.
std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant,
                                                const std::optional<std::filesystem::path>& tokenizerFolder,
                                                const std::vector<std::filesystem::path>& additionalSearchPaths,
                                                bool useBackgroundSession, bool allowDownload = true,
                                                const std::string& endpoint = Constants::defaultRemoteEndpoint());

std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant,
                                                const std::optional<std::filesystem::path>& tokenizerFolder,
                                                bool useBackgroundSession);

}  // namespace Sablon::ModelUtilities
