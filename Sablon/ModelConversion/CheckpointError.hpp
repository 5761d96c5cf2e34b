#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Sablon::ModelConversion {

// A checkpoint file that cannot be used: which file and why.
class CheckpointError : public std::runtime_error {
public:
    CheckpointError(const std::filesystem::path& file, const std::string& reason);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace Sablon::ModelConversion
