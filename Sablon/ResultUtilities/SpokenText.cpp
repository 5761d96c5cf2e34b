/*
 * Strips special tokens from transcribed text and builds results fit for reading. One scanner does
 * the stripping; the segment and whole-text functions apply it, and the result function joins both
 * into a new object, leaving its input unchanged.
 */
#include "Sablon/ResultUtilities/SpokenText.hpp"

#include "FendralCore/Utilities/TextUtilities.hpp"

namespace Sablon::TranscriptionUtilities {

std::string withoutSpecialTokens(std::string_view text) {
    constexpr std::string_view opening = "<|";
    constexpr std::string_view closing = "|>";
    std::string kept;
    kept.reserve(text.size());
    for (;;) {
        const auto begin = text.find(opening);
        if (begin == std::string_view::npos) break;
        // A special token's name never holds a bar; "<|" without its end is ordinary text.
        const auto end = text.find('|', begin + opening.size());
        // In "a<|b<|c|>" the first bar after the opening starts "|c", so "a<|" is kept as text and
        // the scan resumes at "b". The second opening is then a real token, and the outcome is
        // "a<|b".
        if (end == std::string_view::npos || text.substr(end, closing.size()) != closing) {
            kept += text.substr(0, begin + opening.size());
            text.remove_prefix(begin + opening.size());
            continue;
        }
        kept += text.substr(0, begin);
        text.remove_prefix(end + closing.size());
    }
    kept += text;
    return kept;
}

std::vector<TranscriptionSegment> spokenSegments(const std::vector<TranscriptionSegment>& segments) {
    std::vector<TranscriptionSegment> spoken;
    spoken.reserve(segments.size());
    // Iterates by value, so the edit and the move below touch a copy.
    for (auto segment : segments) {
        segment.text = withoutSpecialTokens(segment.text);
        // Trimming only decides whether the segment stays; the stored text keeps its spaces.
        if (!FendralCore::trimmed(segment.text).empty()) spoken.push_back(std::move(segment));
    }
    return spoken;
}

std::string spokenText(const TranscriptionResult& result) {
    return FendralCore::trimmed(withoutSpecialTokens(result.text()));
}

// The text comes from the result's own text, not from joining the segments that remain. The
// constructor call takes neither the incomplete flag nor the language probability, so both are
// copied afterwards or would be lost.
TranscriptionResult spokenResult(const TranscriptionResult& result) {
    TranscriptionResult spoken(spokenText(result), spokenSegments(result.segments()), result.language(),
                               result.timings(), result.seekTime());
    spoken.setIncomplete(result.incomplete());
    spoken.setLanguageProbability(result.languageProbability());
    return spoken;
}

}  // namespace Sablon::TranscriptionUtilities
