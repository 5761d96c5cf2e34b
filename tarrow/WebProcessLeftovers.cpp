/*
 * Deletes the folders in the user's runtime folder whose names carry this process's PID, ignoring
 * errors.
 */
#include "tarrow/WebProcessLeftovers.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <glib.h>
#include <unistd.h>

namespace tarrow {

void removeWebProcessLeftovers() {
    const std::filesystem::path instances = std::filesystem::path(g_get_user_runtime_dir()) / ".flatpak";
    // The closing dash keeps PID 12 from matching a folder of PID 123.
    const std::string ours = "webkit-" + std::to_string(getpid()) + "-";
    std::error_code error;
    // Collected first and deleted afterwards, so the folder does not change while it is being
    // iterated.
    std::vector<std::filesystem::path> leftovers;
    for (std::filesystem::directory_iterator entry(instances, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().starts_with(ours)) leftovers.push_back(entry->path());
    for (const auto& leftover : leftovers) std::filesystem::remove_all(leftover, error);
}

}  // namespace tarrow
