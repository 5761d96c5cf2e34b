/*
 * Translates between model kinds and their text names through one table searched in both
 * directions, so a kind added to the table is known to both functions.
 */
#include "Platform/ML/ModelFiles/ModelKind.hpp"

#include <array>
#include <utility>

namespace Platform::ML::ModelFiles {

namespace {

constexpr std::array<std::pair<ModelKind, std::string_view>, 4> names{{
    {ModelKind::melSpectrogram, "melSpectrogram"},
    {ModelKind::audioEncoder, "audioEncoder"},
    {ModelKind::textDecoder, "textDecoder"},
    {ModelKind::textDecoderContextPrefill, "textDecoderContextPrefill"},
}};

}  // namespace

std::string_view name(ModelKind kind) {
    for (const auto& [candidate, kindName] : names) {
        if (candidate == kind) return kindName;
    }
    // Reached for a value outside the table; modelKindNamed does not accept this text back.
    return "unknown";
}

std::optional<ModelKind> modelKindNamed(std::string_view name) {
    for (const auto& [kind, kindName] : names) {
        if (kindName == name) return kind;
    }
    return std::nullopt;
}

}  // namespace Platform::ML::ModelFiles
