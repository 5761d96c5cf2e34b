#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench::accuracy {

// A phrase of the long recording and where it sits in the file, in seconds.
struct TimedPhrase {
    std::string text;
    double start = 0;
    double end = 0;
};

// One audio file of the speech set and what is known about it.
struct SpeechClip {
    std::filesystem::path file;
    std::string text;      // what is said; empty for the non-speech signals
    std::string voice;     // the voice that says it, or the signal's name
    std::string language;  // language code; empty for non-speech
    int sentence = -1;     // the sentence's number, for the sentence and noisy clips
    std::optional<int> snrDb;
    std::vector<TimedPhrase> phrases;
};

// The speech set that tools/speechset/make-speechset writes, read from its manifest.json.
struct SpeechSet {
    std::vector<SpeechClip> sentences;
    std::vector<SpeechClip> noisy;
    std::optional<SpeechClip> longRecording;
    std::vector<SpeechClip> languages;
    std::vector<SpeechClip> nonSpeech;

    static SpeechSet read(const std::filesystem::path& folder);
};

}  // namespace bench::accuracy
