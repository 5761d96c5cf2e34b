/*
 * Finds a variant's tokenizer on disk or downloads it, and wraps it with the folder it came from.
 * The search settles on one folder, and loading from it ends in one of three ways: a tokenizer, a
 * null pointer when the configuration is absent, or an exception. Only the null pointer, or
 * finding no folder, leads on to the download or to the error for missing files. The hub client is
 * set up before the search because its cache folder is the first place searched.
 */
#include "Sablon/Tokenizer/TokenizerLoader.hpp"

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Hub/HubApi.hpp"
#include "Platform/Tokenizers/PretrainedTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"

namespace fs = std::filesystem;
using FendralCore::Logging;
using Platform::Tokenizers::BpeTokenizer;

namespace Sablon::ModelUtilities {
namespace {

// A location counts when it has an entry named tokenizer.json, even one that cannot be read: that is
// a broken local copy to report, not a reason to go to the network.
std::optional<fs::path> findLocalTokenizer(const std::vector<fs::path>& searchList) {
    // List order is priority: the first folder with the file ends the search, so a later complete
    // copy is not tried even if this one lacks its configuration.
    for (const auto& location : searchList) {
        const auto file = location / Platform::Tokenizers::tokenizerDataFileName;
        const bool found = Platform::Tokenizers::hasEntry(file);
        Logging::debug("Checking for local tokenizer at " + file.string() + " - " + (found ? "found" : "not found"));
        if (found) {
            Logging::debug("Found local tokenizer at " + location.string());
            return location;
        }
    }
    Logging::debug("No tokenizer found in any local search paths");
    return std::nullopt;
}

// Nothing when the local copy has no configuration (the download brings one). A copy whose files
// cannot be read, parsed or built into a tokenizer throws TokenizerError saying which and why.
std::shared_ptr<const BpeTokenizer> loadLocalTokenizer(const fs::path& location) {
    try {
        // The configuration is read first, so a copy without one returns null before its tokenizer
        // data is opened.
        const auto config = Platform::Tokenizers::readTokenizerConfig(location);
        if (!config) {
            Logging::debug("Tokenizer configuration not found in local config");
            return nullptr;
        }
        auto data = Platform::Tokenizers::readTokenizerData(location);
        try {
            auto tokenizer = std::make_shared<const BpeTokenizer>(*config, std::move(data), true);
            Logging::debug("Loading tokenizer from " + location.string());
            return tokenizer;
        } catch (const Platform::Tokenizers::TokenizerError& error) {
            // Construction gets only parsed contents, not the path, so the folder is put into the
            // message here. This throw is still inside the outer try, so the handler below logs it
            // as well.
            throw Platform::Tokenizers::TokenizerError("The tokenizer in " + location.string() +
                                                       " cannot be built: " + error.what());
        }
    } catch (const Platform::Tokenizers::TokenizerError& error) {
        Logging::debug(std::string("Error loading local tokenizer: ") + error.what());
        // Rethrown rather than turned into null, because null would make loadTokenizer download
        // over a broken copy instead of reporting it.
        throw;
    }
}

TokenizerFilesMissing missingFiles(const std::optional<fs::path>& found, const std::vector<fs::path>& searchList) {
    // Called only when no tokenizer was loaded. With a folder found, that can only mean its
    // configuration is absent, since other load failures throw; without one, tokenizer.json itself
    // is what is missing.
    if (found) {
        const auto file = (*found / Platform::Tokenizers::tokenizerConfigFileName).string();
        return {std::string(Platform::Tokenizers::tokenizerConfigFileName),
                "The tokenizer has no " + file + " beside its tokenizer.json, and downloading is off"};
    }
    std::string places;
    for (const auto& location : searchList) places += (places.empty() ? "" : ", ") + location.string();
    return {std::string(Platform::Tokenizers::tokenizerDataFileName),
            "No tokenizer.json in the model folder or the tokenizer folder (looked in " + places +
                "), and downloading is off"};
}

}  // namespace

std::string tokenizerRepositoryName(ModelVariant variant) { return "openai/whisper-" + std::string(description(variant)); }

// Must name the same repository under the same base as loadTokenizer does for its cache, or
// callers would look in a different folder from the one it searches first.
fs::path tokenizerCacheLocation(ModelVariant variant, const std::optional<fs::path>& downloadBase) {
    Platform::Hub::HubSettings settings;
    settings.downloadBase = downloadBase;
    return Platform::Hub::HubApi(settings).localRepoLocation(tokenizerRepositoryName(variant));
}

std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant, const std::optional<fs::path>& tokenizerFolder,
                                                const std::vector<fs::path>& additionalSearchPaths,
                                                bool useBackgroundSession, bool allowDownload,
                                                const std::string& endpoint) {
    const auto name = tokenizerRepositoryName(variant);
    Platform::Hub::HubSettings settings;
    settings.downloadBase = tokenizerFolder;
    settings.endpoint = std::string(endpoint);
    settings.useBackgroundSession = useBackgroundSession;
    const Platform::Hub::HubApi hub(settings);
    const auto cache = hub.localRepoLocation(name);

    // The cache comes before the plain folder, so a copy downloaded earlier wins over files lying
    // directly in tokenizerFolder.
    std::vector<fs::path> searchList = {cache};
    if (tokenizerFolder) searchList.push_back(*tokenizerFolder);
    searchList.insert(searchList.end(), additionalSearchPaths.begin(), additionalSearchPaths.end());

    std::shared_ptr<const BpeTokenizer> tokenizer;
    auto source = findLocalTokenizer(searchList);
    if (source) tokenizer = loadLocalTokenizer(*source);
    // At this point source may be set while tokenizer is null, the case of a copy without
    // configuration; missingFiles uses source to choose which file to name.
    if (!tokenizer && !allowDownload) throw missingFiles(source, searchList);
    if (!tokenizer) {
        Logging::debug("Downloading tokenizer from Hub at " + cache.string());
        tokenizer = std::make_shared<const BpeTokenizer>(Platform::Tokenizers::loadPretrainedTokenizer(name, hub, true));
        // Replaces any folder the search found, which would otherwise still point at the
        // incomplete copy although the tokenizer came from the download.
        source = hub.localRepoLocation(name);  // the snapshot the download made
    }
    return std::make_shared<WhisperTokenizerWrapper>(std::move(tokenizer), tokenizerFolder, std::move(source));
}

// Searches no additional paths and keeps the declared defaults: downloading allowed, from the
// default endpoint.
std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant, const std::optional<fs::path>& tokenizerFolder,
                                                bool useBackgroundSession) {
    return loadTokenizer(variant, tokenizerFolder, {}, useBackgroundSession);
}

}  // namespace Sablon::ModelUtilities
