/*
 * Defines an exception with one case and one fixed message, so it stores no tag of its own and
 * errorCase() returns a constant.
 */
#pragma once

#include <stdexcept>

namespace FendralCore {

// Raised when the storage of a half-precision multi-array cannot be created.
class MLMultiArrayCreationError : public std::runtime_error {
public:
    enum class Case { pixelBufferFailed };

    static MLMultiArrayCreationError pixelBufferFailed() { return MLMultiArrayCreationError(); }

    Case errorCase() const { return Case::pixelBufferFailed; }
    std::string description() const { return what(); }

    // Instances differ in neither case nor text, so two of them compare equal.
    friend bool operator==(const MLMultiArrayCreationError&, const MLMultiArrayCreationError&) { return true; }

private:
    MLMultiArrayCreationError()
        : std::runtime_error("Failed to create IOSurface-backed pixel buffer for MLMultiArray") {}
};

}  // namespace FendralCore
