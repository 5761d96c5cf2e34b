/*
 * Turns the state of a transcription into text for the debug log. The description helpers return
 * strings whatever the log level, so their callers pay for the formatting. The window, segment and
 * word loggers test the level first and return before building any text.
 */
#include "Sablon/TranscribeTask/TranscribeLogging.hpp"

#include <cstdio>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/Models/NumberText.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"

namespace Sablon {

using FendralCore::Logging;

namespace {

bool debugging() { return Logging::isEnabled(Logging::LogLevel::debug); }

}  // namespace

std::string promptDescription(const WhisperTokenizer& tokenizer, const std::vector<std::int64_t>& prompt) {
    std::string text = "[";
    for (std::size_t index = 0; index < prompt.size(); ++index) {
        const auto token = tokenizer.convertIdToToken(static_cast<int>(prompt[index]));
        // An id the tokenizer does not know shows as an empty pair of quotes, so the list keeps
        // one entry per prompt token.
        text += (index ? ", \"" : "\"") + token.value_or("") + "\"";
    }
    return text + "]";
}

std::string describe(const std::vector<SeekClip>& clips) {
    std::string text = "[";
    for (std::size_t index = 0; index < clips.size(); ++index) {
        text += (index ? ", (" : "(") + std::to_string(clips[index].start) + ", " + std::to_string(clips[index].end) + ")";
    }
    return text + "]";
}

std::string secondsText(std::int64_t samples) {
    // The division is done in floating point, so part seconds survive: at 16000 samples a second,
    // 24000 samples are 1.5 seconds.
    return fixedDecimals(static_cast<double>(samples) / Constants::sampleRate);
}

void logWindow(const TranscribeWindow& window) {
    // The strings below are built before Logging::debug is called, so this early return is what
    // saves the work.
    if (!debugging()) return;
    Logging::debug("Decoding Seek: " + std::to_string(window.seek) + " (" + secondsText(window.seek) + "s)");
    Logging::debug("Decoding Window Size: " + std::to_string(window.segmentSize) + " (" +
                   secondsText(window.segmentSize) + "s)");
}

void logSegments(const std::vector<TranscriptionSegment>& segments) {
    if (!debugging()) return;
    Logging::debug("Segments for window:");
    for (const auto& line : TranscriptionUtilities::formatSegments(segments, true)) Logging::debug(line);
}

void logWords(const std::vector<TranscriptionSegment>& segments) {
    if (!debugging()) return;
    Logging::debug("Word timestamps:");
    for (const auto& segment : segments) {
        // Segments without word timings count as having no words and print nothing.
        for (const auto& word : segment.words.value_or(std::vector<WordTiming>{})) {
            char times[64];
            // Three significant digits, not three decimals: 123.456 prints as 123 and 1.23456 as
            // 1.23. snprintf never writes past the buffer.
            std::snprintf(times, sizeof times, "[%.3g -> %.3g] prob: ", word.start, word.end);
            Logging::debug(times + shortestDigits(word.probability) + ", word: " + word.word);
        }
    }
}

}  // namespace Sablon
