#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/Sablon.hpp"

namespace Sablon {

// A language the model heard, with the probability it gave it.
struct DetectedLanguage {
    std::string code;
    float probability = 0;

    static DetectedLanguage from(const Sablon::LanguageDetection& detection);
};

// Throws std::invalid_argument when the options ask an English-only model for another language or
// for a translation; nothing else is checked.
void requireLanguageSupport(const Sablon& engine, const DecodingOptions& options);

// Fixes the language of a whole transcription, as front ends want it: options that name one keep
// it; on a multilingual model without one, the language is detected in the first window of `audio`
// (the first clip's, when clip times are set) that the model does not judge silent (no-speech
// probability above the options' threshold), put into the options and returned. Without a window
// with speech nothing is chosen: the options transcribe English (or, with detectLanguage set, let
// every window decide for itself).
std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, std::span<const float> audio, DecodingOptions& options);
// The same for samples read window by window, up to the first window with speech.
std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, SampleSource& audio, DecodingOptions& options);
// The same for an audio file, read window by window.
std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, const std::filesystem::path& audioPath,
                                               DecodingOptions& options);

}  // namespace Sablon
