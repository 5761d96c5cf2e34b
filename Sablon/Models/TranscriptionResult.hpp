#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FendralCore/Locks/PropertyLock.hpp"
#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/ForeignSpeechWindow.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/Models/TranscriptionTimings.hpp"
#include "Sablon/Models/WordTiming.hpp"

namespace Sablon {

// The result of one transcription, shared between threads through std::shared_ptr. Each field has
// its own lock: a read copies the value out, a write replaces it; nothing spans two fields.
class TranscriptionResult {
public:
    TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments, std::string language,
                        TranscriptionTimings timings, std::optional<float> seekTime = std::nullopt);

    std::string text() const { return text_.wrappedValue(); }
    void setText(std::string text) { text_.setWrappedValue(std::move(text)); }

    std::vector<TranscriptionSegment> segments() const { return segments_.wrappedValue(); }
    void setSegments(std::vector<TranscriptionSegment> segments) { segments_.setWrappedValue(std::move(segments)); }

    std::string language() const { return language_.wrappedValue(); }
    void setLanguage(std::string language) { language_.setWrappedValue(std::move(language)); }

    TranscriptionTimings timings() const { return timings_.wrappedValue(); }
    void setTimings(const TranscriptionTimings& timings) { timings_.setWrappedValue(timings); }

    // Where this result lies within a longer recording, when it is one chunk of it.
    std::optional<float> seekTime() const { return seekTime_.wrappedValue(); }
    void setSeekTime(std::optional<float> seekTime) { seekTime_.setWrappedValue(seekTime); }

    // True when the run was stopped before the end of the audio: the result holds the windows done.
    bool incomplete() const { return incomplete_.wrappedValue(); }
    void setIncomplete(bool incomplete) { incomplete_.setWrappedValue(incomplete); }

    // The probability the model gave `language` when it detected it; absent when the caller chose it.
    std::optional<float> languageProbability() const { return languageProbability_.wrappedValue(); }
    void setLanguageProbability(std::optional<float> probability) { languageProbability_.setWrappedValue(probability); }

    // Windows that gave no text in the language asked while their speech sounded like another one.
    std::vector<ForeignSpeechWindow> foreignSpeechWindows() const { return foreignSpeechWindows_.wrappedValue(); }
    void setForeignSpeechWindows(std::vector<ForeignSpeechWindow> windows) {
        foreignSpeechWindows_.setWrappedValue(std::move(windows));
    }

    // The words of all segments that have them, in segment order.
    std::vector<WordTiming> allWords() const;

    // One debug line per segment: "[Segment 0] [0.00 --> 2.50] text".
    void logSegments() const;
    // The timings report (see timingsReport) as one info entry.
    void logTimings() const;

private:
    FendralCore::PropertyLock<std::string> text_;
    FendralCore::PropertyLock<std::vector<TranscriptionSegment>> segments_;
    FendralCore::PropertyLock<std::string> language_;
    FendralCore::PropertyLock<TranscriptionTimings> timings_;
    FendralCore::PropertyLock<std::optional<float>> seekTime_;
    FendralCore::PropertyLock<bool> incomplete_{false};
    FendralCore::PropertyLock<std::optional<float>> languageProbability_;
    FendralCore::PropertyLock<std::vector<ForeignSpeechWindow>> foreignSpeechWindows_;
};

namespace Coding {

// All five keys are always written, an absent seekTime as null, and all five are required. An
// incomplete result also has "incomplete": true, a detected language its "languageProbability", and
// windows heard as another language their "foreignSpeechWindows"; these keys are optional.
template <>
struct Codec<TranscriptionResult> {
    static Json encode(const TranscriptionResult& result);
    static TranscriptionResult decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
