/*
 * Lists the kinds of model a manifest can declare and converts them to and from text.
 */
#pragma once

#include <optional>
#include <string_view>

namespace Platform::ML::ModelFiles {

enum class ModelKind { melSpectrogram, audioEncoder, textDecoder, textDecoderContextPrefill };

// "melSpectrogram", "audioEncoder", "textDecoder", "textDecoderContextPrefill".
std::string_view name(ModelKind kind);
// Matches exactly, including case; other text gives nullopt.
std::optional<ModelKind> modelKindNamed(std::string_view name);

}  // namespace Platform::ML::ModelFiles
