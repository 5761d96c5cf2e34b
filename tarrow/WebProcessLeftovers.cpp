/*
 * Deletes helper-process folders in the user's runtime folder, chosen by the PID in their names.
 * Both public functions share one scan and differ only in the test they put to that PID.
 */
#include "tarrow/WebProcessLeftovers.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <glib.h>
#include <unistd.h>

namespace tarrow {

namespace {

constexpr std::string_view folderPrefix = "webkit-";

// The PID of the program that made a "webkit-PID-N" folder.
std::optional<pid_t> ownerOf(const std::string& name) {
    if (!name.starts_with(folderPrefix)) return std::nullopt;
    const char* digits = name.data() + folderPrefix.size();
    const char* end = name.data() + name.size();
    pid_t pid = 0;
    const auto [after, error] = std::from_chars(digits, end, pid);
    // "webkit-12-3" gives 12; "webkit-12" and "webkit-0-1" give nothing. Zero or a negative PID
    // would make kill() address process groups.
    if (error != std::errc() || after == digits || after == end || *after != '-' || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 only probes; EPERM means the process exists but may not be signalled.
bool isRunning(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

void removeFoldersOf(const std::function<bool(pid_t)>& belongs) {
    const std::filesystem::path instances = std::filesystem::path(g_get_user_runtime_dir()) / ".flatpak";
    std::error_code error;
    std::vector<std::filesystem::path> leftovers;
    for (std::filesystem::directory_iterator entry(instances, error), end; !error && entry != end;
         entry.increment(error))
        if (const auto owner = ownerOf(entry->path().filename().string()); owner && belongs(*owner))
            leftovers.push_back(entry->path());
    // Removal waits until the scan is over, so the iterator never walks a folder that is changing.
    for (const auto& leftover : leftovers) std::filesystem::remove_all(leftover, error);
}

}  // namespace

void removeWebProcessLeftovers() {
    removeFoldersOf([ours = getpid()](pid_t owner) { return owner == ours; });
}

void removeLeftoversOfEndedPrograms() {
    removeFoldersOf([](pid_t owner) { return !isRunning(owner); });
}

}  // namespace tarrow
