/*
 * Lists and downloads models from the hub or its local cache. Both commands take the same hub
 * options, and the presence of --repo picks the path: with it they work on a repository's compiled
 * variants, without it on model references that the resolver turns into folders. Hub settings come
 * from the options first and then from the environment. Results go to standard output and progress
 * to standard error, so a script can capture the folder that a download prints.
 */
#include "tools/sablon/ModelHubCommands.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Hub/HubApi.hpp"
#include "Sablon/ModelRepository/ModelRecommendations.hpp"
#include "Sablon/ModelRepository/ModelReference.hpp"
#include "Sablon/ModelRepository/ModelRepositorySearch.hpp"
#include "Sablon/ModelRepository/ModelResolver.hpp"
#include "tools/sablon/ModelChoice.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/sablon/ProgressBar.hpp"

namespace tools::sablon {

namespace {

// Where models come from. A repository of compiled variants (--repo) keeps the variant commands;
// without one, models are references to checkpoints.
struct HubOptions {
    // Its presence alone switches both commands to compiled variants, so it has no default value
    // here; the help only names one as an example.
    std::optional<std::string> repo;
    std::optional<std::string> endpoint;
    std::optional<std::string> downloadBase;

    // Binds the options to this object's members, so it must stay at the same address until
    // parsing is over. Both commands keep it in shared settings that their callbacks hold.
    void define(CLI::App& command) {
        command.add_option("--repo", repo, "a repository of compiled model variants (such as " +
                                               std::string(::Sablon::defaultModelRepo) + ") instead of checkpoints");
        command.add_option("--endpoint", endpoint, "model hub address (default: $HF_ENDPOINT, else " +
                                                       std::string(Platform::Hub::publicEndpoint) + ")");
        command.add_option("--download-base", downloadBase,
                           "the hub cache folder (default: $HF_HUB_CACHE, else $HF_HOME/hub, else "
                           "$XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub)");
    }

    // What the options leave absent comes from the environment, as the hub's clients take it.
    Platform::Hub::HubSettings settings() const {
        // Values given as options are set first and completedFrom fills the gaps. The variant
        // functions dereference the endpoint without a test, so it must be set once this returns.
        Platform::Hub::HubSettings settings;
        settings.endpoint = endpoint;
        if (downloadBase) settings.downloadBase = *downloadBase;
        return settings.completedFrom(Platform::Hub::HubSettings::fromEnvironment());
    }
};

// Puts a space before every name but the first: "tiny" and "base" give "tiny base". An empty list
// gives "(none)", so the printed label is never left bare.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "(none)" : text;
}

// Folders of the repository's local copy that hold a model.
std::vector<std::filesystem::path> localModelFolders(const std::filesystem::path& repository) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // With the error code, a repository folder that does not exist gives an empty list instead of
    // an exception, so listing works before the first download.
    for (const auto& entry : std::filesystem::directory_iterator(repository, error)) {
        // The decoder's folder marks a model; other folders in the local copy are passed over.
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "TextDecoder.mlmodelc")) {
            folders.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order, so sorting keeps the listing the same from run to
    // run.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The variants a repository of compiled models holds and recommends. A repository the hub refuses
// gets no recommendation: the built-in one would name models that cannot be fetched from there.
void listVariants(const HubOptions& hub, const std::string& repo, Console& console) {
    const auto settings = hub.settings();
    const Platform::Hub::HubApi api(settings);
    // The local part is printed before the hub is asked for anything, so it still appears when the
    // request below fails.
    const auto repository = api.localRepoLocation(repo);
    console.out << "local (" << repository.string() << "):\n";
    const auto folders = localModelFolders(repository);
    if (folders.empty()) console.out << "  (none)\n";
    for (const auto& folder : folders) console.out << "  " << folder.filename().string() << "\n";
    // Only for its failure: the recommendation below falls back to built-in names whatever happens.
    api.getFilenames(repo, {std::string(::Sablon::defaultRemoteConfigName)}, ::Sablon::modelRevision);
    const auto support = ::Sablon::recommendedRemoteModels(repo, settings.downloadBase, settings.token,
                                                           std::string(::Sablon::defaultRemoteConfigName),
                                                           *settings.endpoint);
    console.out << "recommended: " << support.defaultModel << "\n"
                << "supported: " << joined(support.supported) << "\n";
    if (!support.disabled.empty()) console.out << "too large for this machine: " << joined(support.disabled) << "\n";
}

// The short names, which of them are ready here, and what else a reference can be. Asks the hub
// nothing.
void listModels(const HubOptions& hub, Console& console) {
    // Used only to look up folders that are already cached; nothing is resolved in this function.
    const ::Sablon::ModelResolver resolver({.hub = hub.settings()});
    console.out << "Models by name (--model NAME, `sablon download NAME`):\n";
    for (const auto name : ::Sablon::shortModelNames()) {
        // The cache is looked up by repository, so the short name is first turned into its
        // repository id.
        const auto repo = ::Sablon::ModelReference::parse(name).repoId;
        std::string line = "  " + std::string(name);
        line.resize(13, ' ');
        line += repo;
        if (name == ::Sablon::defaultModelName) line += " (default)";
        if (const auto folder = resolver.cachedModelFolder(repo)) line += "  cached: " + folder->string();
        console.out << line << "\n";
    }
    console.out << "Also: any hub repository owner/name of a Whisper checkpoint in the Transformers layout, a local "
                   "checkpoint folder, or a model folder.\n";
}

struct DownloadSettings {
    std::string model;
    HubOptions hub;
    bool quiet = false;
};

void downloadVariant(const DownloadSettings& settings, const std::string& repo, Console& console) {
    // Atomic because the download's callback writes it while the bar reads it. Declared before the
    // bar, so that it still exists when the bar is destroyed, also when the download throws.
    std::atomic<double> fraction = 0.0;
    std::optional<ProgressBar> bar;
    if (console.errorIsTerminal && !settings.quiet) {
        bar.emplace(console.err, settings.model, std::nullopt, [&fraction] { return fraction.load(); },
                    console.errorColumns);
    }
    const auto hub = settings.hub.settings();
    const auto folder = ::Sablon::download(settings.model, hub.downloadBase, false, repo, hub.token, *hub.endpoint,
                                           [&fraction](const Platform::Hub::DownloadProgress& progress) {
                                               fraction = progress.fractionCompleted();
                                           });
    // Ends the bar before the folder is printed, so that the two do not mix on a terminal.
    bar.reset();
    console.out << folder.string() << "\n";
}

void download(const DownloadSettings& settings, Console& console) {
    // A variant's name is not a model reference, so it skips the parsing below and goes to the hub
    // as it is.
    if (settings.hub.repo) return downloadVariant(settings, *settings.hub.repo, console);
    try {
        ::Sablon::ModelReference::parse(settings.model);
    } catch (const ::Sablon::InvalidModelReference& error) {
        // Turns a malformed reference into CLI11's usage error for MODEL. The parse above serves
        // only this check, since resolveModel parses again; other failures, such as those of the
        // download, keep their own type.
        throw CLI::ValidationError("MODEL", error.what());
    }
    // Prints only the folder on standard output; resolveModel writes its bar and its conversion
    // line to standard error.
    console.out << resolveModel(settings.model, console, settings.quiet, {.hub = settings.hub.settings()}).string()
                << "\n";
}

}  // namespace

void defineModels(CLI::App& command, Console& console, int& status) {
    auto hub = std::make_shared<HubOptions>();
    hub->define(command);
    command.footer(std::string("The hub's access token, if one is needed, is read from ") + tokenVariable +
                   ", else from the hub clients' token file ($HF_HOME/token).");
    // The choice waits for the callback because --repo is known only once the command line has
    // been parsed.
    command.callback([hub, &console, &status] {
        if (hub->repo) {
            listVariants(*hub, *hub->repo, console);
        } else {
            listModels(*hub, console);
        }
        status = success;
    });
}

void defineDownload(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<DownloadSettings>();
    // Has no check of its own: what counts as valid depends on --repo, which may come later on the
    // command line, so download checks the value after parsing.
    command.add_option("MODEL", settings->model,
                       "a model name such as tiny.en, a hub repository such as openai/whisper-base or a checkpoint "
                       "folder; with --repo, a variant of that repository")
        ->required();
    settings->hub.define(command);
    command.add_flag("--quiet", settings->quiet, "no progress bar");
    command.footer(std::string("Prints the converted model folder, for `orvane --model-folder`. The hub's access "
                               "token, if one is needed, is read from ") +
                   tokenVariable + ", else from the hub clients' token file ($HF_HOME/token).");
    // The status becomes success only when download returns; if it throws, the status is not
    // touched and the exception goes on to the caller of the parse.
    command.callback([settings, &console, &status] {
        download(*settings, console);
        status = success;
    });
}

}  // namespace tools::sablon
