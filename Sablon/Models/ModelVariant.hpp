/*
 * Names the Whisper size families as an enum, lists them in an array for iteration, and maps each
 * one to its text name. The stream operator prints through description, so streamed output and the
 * name strings can't drift apart.
 */
#pragma once

#include <array>
#include <ostream>
#include <string_view>

namespace Sablon {

// The Whisper size families, in their declaration order.
enum class ModelVariant {
    tiny,
    tinyEn,
    base,
    baseEn,
    small,
    smallEn,
    medium,
    mediumEn,
    large,
    largev2,
    largev3,
};

// The size is written out by hand. A new enumerator that is not also added here still compiles,
// but loops over this array will pass it by.
inline constexpr std::array<ModelVariant, 11> allModelVariants = {
    ModelVariant::tiny,   ModelVariant::tinyEn,   ModelVariant::base,  ModelVariant::baseEn,
    ModelVariant::small,  ModelVariant::smallEn,  ModelVariant::medium, ModelVariant::mediumEn,
    ModelVariant::large,  ModelVariant::largev2,  ModelVariant::largev3,
};

constexpr std::string_view description(ModelVariant variant) {
    switch (variant) {
        case ModelVariant::tiny: return "tiny";
        case ModelVariant::tinyEn: return "tiny.en";
        case ModelVariant::base: return "base";
        case ModelVariant::baseEn: return "base.en";
        case ModelVariant::small: return "small";
        case ModelVariant::smallEn: return "small.en";
        case ModelVariant::medium: return "medium";
        case ModelVariant::mediumEn: return "medium.en";
        case ModelVariant::large: return "large";
        case ModelVariant::largev2: return "large-v2";
        case ModelVariant::largev3: return "large-v3";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, because each named
    // case has already returned.
    return "base";
}

constexpr bool isMultilingual(ModelVariant variant) {
    switch (variant) {
        case ModelVariant::tinyEn:
        case ModelVariant::baseEn:
        case ModelVariant::smallEn:
        case ModelVariant::mediumEn:
            return false;
        // A variant added to the enum counts as multilingual until it is listed above.
        default:
            return true;
    }
}

inline std::ostream& operator<<(std::ostream& stream, ModelVariant variant) { return stream << description(variant); }

}  // namespace Sablon
