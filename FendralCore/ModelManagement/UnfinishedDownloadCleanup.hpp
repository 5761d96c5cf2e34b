#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace FendralCore {

// A download that breaks off must not leave a folder behind that looks like a complete model: this
// removes the folder a download creates unless the download is marked finished. Folders that existed
// before are left alone.
class UnfinishedDownloadCleanup {
public:
    // Guards `relativeFolder` below `root`. Names that would leave `root` are not guarded.
    UnfinishedDownloadCleanup(const std::filesystem::path& root, std::string_view relativeFolder);
    ~UnfinishedDownloadCleanup();
    UnfinishedDownloadCleanup(const UnfinishedDownloadCleanup&) = delete;
    UnfinishedDownloadCleanup& operator=(const UnfinishedDownloadCleanup&) = delete;

    void markFinished() { newFolder_.reset(); }

private:
    // The outermost folder on the way to the guarded one that does not exist yet.
    std::optional<std::filesystem::path> newFolder_;
};

}  // namespace FendralCore
