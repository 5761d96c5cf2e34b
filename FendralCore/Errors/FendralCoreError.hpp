/*
 * Pairs a case tag with a runtime_error message; the constructor is private, so outside code
 * builds an error through the named factory, which sets tag and text together.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace FendralCore {

// Errors of the support library's model manager.
class FendralCoreError : public std::runtime_error {
public:
    enum class Case { invalidConfiguration };

    static FendralCoreError invalidConfiguration(const std::string& message) {
        return FendralCoreError(Case::invalidConfiguration, message);
    }

    Case errorCase() const { return case_; }
    std::string description() const { return what(); }

private:
    FendralCoreError(Case errorCase, const std::string& message) : std::runtime_error(message), case_(errorCase) {}

    Case case_;
};

}  // namespace FendralCore
