#pragma once

#include <filesystem>
#include <string_view>

namespace tools::serve {

// An upload's bytes in an anonymous in-memory file, named by a path the audio decoder can open:
// nothing reaches the disk, and nothing is left behind however the request ends.
class UploadedAudio {
public:
    // Throws std::system_error when the file cannot be made or written.
    explicit UploadedAudio(std::string_view bytes);
    ~UploadedAudio();
    UploadedAudio(const UploadedAudio&) = delete;
    UploadedAudio& operator=(const UploadedAudio&) = delete;

    std::filesystem::path path() const;

private:
    int descriptor_;
};

}  // namespace tools::serve
