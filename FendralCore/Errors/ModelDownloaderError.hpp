/*
 * Pairs a case tag with a runtime_error message that the caller words; the private constructor
 * leaves the factory as the way for outside code to create one.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace FendralCore {

// Errors of the model downloader.
class ModelDownloaderError : public std::runtime_error {
public:
    enum class Case { modelUnavailable };

    static ModelDownloaderError modelUnavailable(const std::string& message) {
        return ModelDownloaderError(Case::modelUnavailable, message);
    }

    Case errorCase() const { return case_; }
    std::string description() const { return what(); }

private:
    ModelDownloaderError(Case errorCase, const std::string& message)
        : std::runtime_error(message), case_(errorCase) {}

    Case case_;
};

}  // namespace FendralCore
