#pragma once

#include <stdexcept>
#include <string>

namespace Sablon {

// A model reference that cannot be turned into a model folder, with one line saying why and what
// to do.
class ModelUnavailable : public std::runtime_error {
public:
    enum class Case {
        offline,        // not cached, and the hub is not to be (or cannot be) reached
        notServed,      // the hub refused the repository or does not have it
        notWhisper,     // the repository or folder holds another kind of model
        failed,         // the download or the conversion failed
    };

    ModelUnavailable(Case errorCase, const std::string& message) : std::runtime_error(message), case_(errorCase) {}

    Case errorCase() const { return case_; }

private:
    Case case_;
};

}  // namespace Sablon
