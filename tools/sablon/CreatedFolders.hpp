#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace tools::sablon {

// The folders a run made for its results. Those still empty when it goes are removed, deepest first,
// so a run that wrote nothing leaves no folder behind; folders that were there before are never touched.
class CreatedFolders {
public:
    CreatedFolders() = default;
    ~CreatedFolders();
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;

    // Makes the folder and its missing parents; the error, if one could not be made.
    std::error_code make(const std::filesystem::path& folder);

private:
    std::vector<std::filesystem::path> made_;
};

}  // namespace tools::sablon
