#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/ForeignSpeechWindow.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"

namespace Sablon {

// Where a transcription stands after a window, with everything the later windows depend on: a run
// that starts from it gives what the run that wrote it would have given.
struct TranscribeCheckpoint {
    // The clip being transcribed (index into the options' clips) and the sample its next window starts at.
    std::int64_t clip = 0;
    std::int64_t seek = 0;
    // The segments so far, as the run keeps them (special tokens still in their text).
    std::vector<TranscriptionSegment> segments{};
    // The text the next window is prompted with.
    std::vector<std::int64_t> previousText{};
    // Seconds: the end of the last word kept, and of the last word timed.
    float lastSpeech = 0;
    float lastWordEnd = 0;
    std::optional<std::string> language{};
    std::optional<std::string> windowLanguage{};
    std::vector<ForeignSpeechWindow> foreignSpeechWindows{};

    friend bool operator==(const TranscribeCheckpoint&, const TranscribeCheckpoint&) = default;
};

namespace Coding {

template <>
struct Codec<TranscribeCheckpoint> {
    static Json encode(const TranscribeCheckpoint& checkpoint);
    static TranscribeCheckpoint decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
