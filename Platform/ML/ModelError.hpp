#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Platform::ML {

// A model that cannot be loaded: the file at fault and what is wrong with it.
class ModelLoadError : public std::runtime_error {
public:
    ModelLoadError(const std::filesystem::path& file, const std::string& reason)
        : std::runtime_error("Cannot load model file " + file.string() + ": " + reason), file_(file) {}

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

// Inputs that do not match the model description, or a prediction that cannot run.
class PredictionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Platform::ML
