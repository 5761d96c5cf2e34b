#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Hub/HubSettings.hpp"

namespace Sablon::Constants {

// The model interface's decoder context, and every window's sample length by default: half the text
// context of the Whisper models (448 positions), whose other half a previous-text prompt may take, as
// published. The built-in runtime gives a window the model's whole context.
inline constexpr int maxTokenContext = 224;
inline constexpr int sampleRate = 16'000;  // of all audio inside the engine
inline constexpr int hopLength = 160;  // samples per mel frame
inline constexpr int defaultWindowSamples = 480'000;  // 30 s at 16 kHz
inline constexpr std::uint32_t defaultAudioReadFrameSize = 1'323'000;  // 30 s at 44.1 kHz
inline constexpr float secondsPerTimeToken = 0.02f;
inline constexpr std::string_view defaultLanguageCode = "en";
// A window's detected language is believed from this probability on: a window that chooses its own
// language keeps it, and a window that gave no text in the language asked is reported as heard in it.
inline constexpr float languageConfidence = 0.5f;
// Seconds: the latest first timestamp of a window prompted with the windows before it, unless the
// options give one. Their timestamps run to the window's end, and the model went on from there, past
// the speech (the published decoding's default).
inline constexpr float previousTextMaxInitialTimestamp = 1.0f;

// Each string holds the characters of the set, UTF-8 encoded.
inline constexpr std::string_view defaultPrependPunctuations = "\"'\u201C\u00A1\u00BF([{-";
inline constexpr std::string_view defaultAppendPunctuations =
    "\"'.\u3002,\uFF0C!\uFF01?\uFF1F:\uFF1A\u201D)]}\u3001";
inline constexpr std::string_view specialTokenCharacters = "<|>";

inline constexpr std::string_view defaultRemoteConfigName = "config.json";
// The hub's clients' HF_ENDPOINT, else the public hub.
inline std::string defaultRemoteEndpoint() { return Platform::Hub::defaultEndpoint(); }

// Language names (lower case) to Whisper language codes, in the model's order, aliases last.
const std::vector<std::pair<std::string, std::string>>& languages();
// The distinct codes of `languages`.
const std::set<std::string>& languageCodes();
// The model names of the built-in model support configuration, first occurrences in entry order.
const std::vector<std::string>& knownModels();

}  // namespace Sablon::Constants
