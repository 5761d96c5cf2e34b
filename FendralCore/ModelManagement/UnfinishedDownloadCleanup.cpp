/*
 * Works as a scope guard: the constructor notes the first missing folder on the way to the target,
 * and the destructor removes it with all its contents unless markFinished() cleared the note. It
 * must therefore be constructed before the download creates any folder.
 */
#include "FendralCore/ModelManagement/UnfinishedDownloadCleanup.hpp"

#include <string>
#include <system_error>

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/RepoPaths.hpp"

namespace FendralCore {

UnfinishedDownloadCleanup::UnfinishedDownloadCleanup(const std::filesystem::path& root,
                                                     std::string_view relativeFolder) {
    std::filesystem::path folder;
    try {
        folder = Platform::Hub::pathInside(root, relativeFolder);
    } catch (const Platform::Hub::HubError&) {
        return;
    }
    std::error_code error;
    auto current = root;
    // For "a/b/c" with only "a" present, "a/b" is noted; if all three exist, nothing is.
    for (const auto& component : folder.lexically_relative(root)) {
        current /= component;
        if (!std::filesystem::exists(current, error)) {
            newFolder_ = current;
            return;
        }
    }
}

UnfinishedDownloadCleanup::~UnfinishedDownloadCleanup() {
    if (!newFolder_) return;
    std::error_code error;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(*newFolder_, error);
    if (error)
        Logging::error("Could not remove the unfinished download at " + newFolder_->string() + ": " + error.message());
}

}  // namespace FendralCore
