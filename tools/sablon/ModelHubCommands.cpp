#include "tools/sablon/ModelHubCommands.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Hub/HubApi.hpp"
#include "Sablon/ModelRepository/ModelRecommendations.hpp"
#include "Sablon/ModelRepository/ModelRepositorySearch.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/sablon/ProgressBar.hpp"

namespace tools::sablon {

namespace {

struct HubOptions {
    std::string repo = std::string(::Sablon::defaultModelRepo);
    std::string endpoint = ::Sablon::defaultModelEndpoint();
    std::optional<std::string> downloadBase;

    void define(CLI::App& command) {
        command.add_option("--repo", repo, "model repository on the hub")->capture_default_str();
        command.add_option("--endpoint", endpoint, "model hub address")->capture_default_str();
        command.add_option("--download-base", downloadBase,
                           "the hub cache folder (default: $HF_HUB_CACHE, else $HF_HOME/hub, else "
                           "$XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub)");
    }

    std::optional<std::filesystem::path> base() const {
        return downloadBase ? std::optional<std::filesystem::path>(*downloadBase) : std::nullopt;
    }
};

std::optional<std::string> tokenFromEnvironment() {
    const char* token = std::getenv(tokenVariable);
    return token && *token ? std::optional<std::string>(token) : std::nullopt;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "(none)" : text;
}

// Folders of the repository's local copy that hold a model.
std::vector<std::filesystem::path> localModelFolders(const std::filesystem::path& repository) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(repository, error)) {
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "TextDecoder.mlmodelc")) {
            folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

void listModels(const HubOptions& hub, Console& console) {
    Platform::Hub::HubSettings settings;
    settings.downloadBase = hub.base();
    settings.endpoint = hub.endpoint;
    const Platform::Hub::HubApi api(settings);
    const auto repository = api.localRepoLocation(hub.repo);
    console.out << "local (" << repository.string() << "):\n";
    const auto folders = localModelFolders(repository);
    if (folders.empty()) console.out << "  (none)\n";
    for (const auto& folder : folders) console.out << "  " << folder.filename().string() << "\n";
    const auto support = ::Sablon::recommendedRemoteModels(hub.repo, hub.base(), tokenFromEnvironment(),
                                                           std::string(::Sablon::defaultRemoteConfigName), hub.endpoint);
    console.out << "recommended: " << support.defaultModel << "\n"
                << "supported: " << joined(support.supported) << "\n";
    if (!support.disabled.empty()) console.out << "too large for this machine: " << joined(support.disabled) << "\n";
}

struct DownloadSettings {
    std::string variant;
    HubOptions hub;
    bool quiet = false;
};

void download(const DownloadSettings& settings, Console& console) {
    std::atomic<double> fraction = 0.0;
    std::optional<ProgressBar> bar;
    if (console.errorIsTerminal && !settings.quiet) {
        bar.emplace(console.err, settings.variant, std::nullopt, [&fraction] { return fraction.load(); },
                    console.errorColumns);
    }
    const auto folder = ::Sablon::download(settings.variant, settings.hub.base(), false, settings.hub.repo,
                                           tokenFromEnvironment(), settings.hub.endpoint,
                                           [&fraction](const Platform::Hub::DownloadProgress& progress) {
                                               fraction = progress.fractionCompleted();
                                           });
    bar.reset();
    console.out << folder.string() << "\n";
}

}  // namespace

void defineModels(CLI::App& command, Console& console, int& status) {
    auto hub = std::make_shared<HubOptions>();
    hub->define(command);
    command.footer(std::string("The hub's access token, if one is needed, is read from ") + tokenVariable + ".");
    command.callback([hub, &console, &status] {
        listModels(*hub, console);
        status = success;
    });
}

void defineDownload(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<DownloadSettings>();
    command.add_option("VARIANT", settings->variant, "model variant, e.g. tiny.en or a folder name pattern")->required();
    settings->hub.define(command);
    command.add_flag("--quiet", settings->quiet, "no progress bar");
    command.footer(std::string("The hub's access token, if one is needed, is read from ") + tokenVariable + ".");
    command.callback([settings, &console, &status] {
        download(*settings, console);
        status = success;
    });
}

}  // namespace tools::sablon
