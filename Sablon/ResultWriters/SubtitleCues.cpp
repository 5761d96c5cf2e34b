/*
 * Turns transcript segments into timed subtitle cues. Each segment first loses its non-speech
 * tags; with no shaping option set, its trimmed text then becomes one cue. Otherwise the segment
 * is cut into words, the words are grouped into lines, and the lines into cues. Lines hold indices
 * into the segment's word list rather than text, so that one list serves for the times, the line
 * breaks and the highlighted word. Text is joined, escaped and trimmed only when a cue is emitted.
 */
#include "Sablon/ResultWriters/SubtitleCues.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "FendralCore/Utilities/TextUtilities.hpp"
#include "Platform/Text/Utf8.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultWriters/NonSpeechTags.hpp"

namespace Sablon {

namespace {

// A word as shown: its text keeps the space before it; times when the segment has word times.
struct CueWord {
    std::string text;
    std::optional<float> start;
    std::optional<float> end;
};

// Indices of the words on each line.
using Lines = std::vector<std::vector<std::size_t>>;

// A missing key means no limit. The pointer form of any_cast gives null for another type instead
// of throwing, and it needs an exact match, so a long is rejected just like a string.
std::optional<int> positiveOption(const ResultWriting::Options& options, const std::string& key) {
    const auto found = options.find(key);
    if (found == options.end()) return std::nullopt;
    const auto* value = std::any_cast<int>(&found->second);
    if (!value || *value < 1) throw std::invalid_argument("Writer option \"" + key + "\" takes an int of at least 1");
    return *value;
}

// Cues that a player shows for no time at all are left out; times are compared as written.
long long milliseconds(float seconds) { return std::llround(static_cast<double>(seconds) * 1000); }

bool hasWordTimes(const TranscriptionSegment& segment) { return segment.words && !segment.words->empty(); }

// Pieces of the text that each begin where a space follows a non-space.
std::vector<CueWord> wordsOfText(const std::string& text) {
    std::vector<CueWord> words;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // The empty check comes first, so index - 1 is never taken at index 0. "Hello  world"
        // splits into "Hello" and "  world": a run of spaces stays with the word after it, and
        // joining the pieces restores the text.
        const bool startsWord = words.empty() || (text[index] == ' ' && text[index - 1] != ' ');
        if (startsWord) words.push_back({});
        words.back().text += text[index];
    }
    return words;
}

std::vector<CueWord> wordsOf(const TranscriptionSegment& segment) {
    if (!hasWordTimes(segment)) return wordsOfText(segment.text);
    std::vector<CueWord> words;
    for (const auto& word : *segment.words) {
        words.push_back({TranscriptionUtilities::withoutSpecialTokens(word.word), word.start, word.end});
    }
    return words;
}

std::size_t widthOf(const std::string& text) { return Platform::Text::codePointCount(text); }

Lines linesOf(const std::vector<CueWord>& words, const SubtitleLayout& layout) {
    Lines lines;
    std::size_t width = 0;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto joined = width + widthOf(words[index].text);
        // With a width of 11, " Hello" and " world" share a line (5 + 6 = 11), and a following "
        // again" would make 17 and starts the next one. A word wider than the limit is not split
        // but gets a line of its own. With neither a width nor a word limit no line is ever full,
        // so all words stay on one line.
        const bool full = !lines.empty() &&
                          ((layout.maxLineWidth && joined > static_cast<std::size_t>(*layout.maxLineWidth)) ||
                           (layout.maxWordsPerLine && lines.back().size() >= static_cast<std::size_t>(*layout.maxWordsPerLine)));
        if (lines.empty() || full) {
            lines.emplace_back();
            // The first word is measured without its leading space, because textOf trims each
            // finished line.
            width = widthOf(FendralCore::trimmed(words[index].text));
        } else {
            width = joined;
        }
        lines.back().push_back(index);
    }
    return lines;
}

// WebVTT reads "<" and "&" in cue text as markup, and "-->" as a timing line.
std::string withoutMarkup(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string shown(const std::string& text, const SubtitleLayout& layout) {
    return layout.escapeMarkup ? withoutMarkup(text) : text;
}

// "<u>" and "</u>" around the word, the space before it left outside.
std::string underlined(const std::string& word) {
    const auto first = word.find_first_not_of(' ');
    if (first == std::string::npos) return word;
    return word.substr(0, first) + "<u>" + word.substr(first) + "</u>";
}

std::string textOf(const std::vector<CueWord>& words, const std::vector<std::vector<std::size_t>>& lines,
                   std::optional<std::size_t> highlighted, const SubtitleLayout& layout) {
    std::string text;
    for (const auto& line : lines) {
        std::string lineText;
        for (const auto index : line) {
            // Escaping comes before underlining; the other way round, the underline tags
            // themselves would be escaped and shown as text.
            const auto word = shown(words[index].text, layout);
            // An empty optional equals no index, so a plain cue underlines nothing.
            lineText += index == highlighted ? underlined(word) : word;
        }
        if (!text.empty()) text += '\n';
        text += FendralCore::trimmed(lineText);
    }
    return text;
}

// One cue, or one copy per timed word with that word underlined and the plain cue in the gaps.
void addCue(std::vector<SubtitleCue>& cues, float start, float end, const std::vector<CueWord>& words,
            const Lines& lines, bool highlight, const SubtitleLayout& layout) {
    const auto add = [&](float from, float to, std::optional<std::size_t> highlighted) {
        if (milliseconds(to) > milliseconds(from)) cues.push_back({from, to, textOf(words, lines, highlighted, layout)});
    };
    if (!highlight) {
        cues.push_back({start, end, textOf(words, lines, std::nullopt, layout)});
        return;
    }
    // The time up to which cues have been emitted. For a cue from 0 to 2 s with words at 0.2-0.5
    // and 0.5-1.0, the result is plain 0-0.2, first word 0.2-0.5, second word 0.5-1.0 and plain
    // 1.0-2.0; the empty gap at 0.5 is dropped by add.
    float shown = start;
    for (const auto& line : lines) {
        for (const auto index : line) {
            const auto& word = words[index];
            if (!word.start || !word.end) continue;
            // A word that starts before the previous one ended is clipped to that end, so
            // highlighted copies do not overlap. The max below likewise keeps the time from
            // running backwards when a word ends early.
            const float from = std::max(*word.start, shown);
            add(shown, from, std::nullopt);
            add(from, *word.end, index);
            shown = std::max(shown, *word.end);
        }
    }
    add(shown, end, std::nullopt);
}

void addSegmentCues(std::vector<SubtitleCue>& cues, const TranscriptionSegment& segment, const SubtitleLayout& layout) {
    const bool shaped = layout.maxLineWidth || layout.maxWordsPerLine || layout.maxLineCount || layout.highlightWords;
    if (!shaped) {
        cues.push_back({segment.start, segment.end, shown(FendralCore::trimmed(segment.text), layout)});
        return;
    }
    const auto words = wordsOf(segment);
    const auto lines = linesOf(words, layout);
    const bool timed = hasWordTimes(segment);
    const std::size_t perCue =
        layout.maxLineCount && timed ? static_cast<std::size_t>(*layout.maxLineCount) : std::max<std::size_t>(lines.size(), 1);
    for (std::size_t first = 0; first < lines.size(); first += perCue) {
        const Lines cueLines(lines.begin() + static_cast<std::ptrdiff_t>(first),
                             lines.begin() + static_cast<std::ptrdiff_t>(std::min(first + perCue, lines.size())));
        // The segment's own times bound its first and last cue; word times part the cues between.
        const float start = first == 0 ? segment.start : words[cueLines.front().front()].start.value_or(segment.start);
        const bool last = first + perCue >= lines.size();
        const float end = last ? segment.end : words[cueLines.back().back()].end.value_or(segment.end);
        addCue(cues, start, end, words, cueLines, layout.highlightWords && timed, layout);
    }
}

}  // namespace

// No options at all gives the default layout, with no limits and no highlighting. escapeMarkup is
// not read here and stays false, so a caller that wants escaping sets it on the returned layout.
SubtitleLayout SubtitleLayout::fromOptions(const std::optional<ResultWriting::Options>& options) {
    if (!options) return {};
    SubtitleLayout layout{.maxLineWidth = positiveOption(*options, "maxLineWidth"),
                          .maxLineCount = positiveOption(*options, "maxLineCount"),
                          .maxWordsPerLine = positiveOption(*options, "maxWordsPerLine")};
    if (const auto found = options->find("highlightWords"); found != options->end()) {
        const auto* highlight = std::any_cast<bool>(&found->second);
        if (!highlight) throw std::invalid_argument("Writer option \"highlightWords\" takes a bool");
        layout.highlightWords = *highlight;
    }
    return layout;
}

std::vector<SubtitleCue> subtitleCues(const std::vector<TranscriptionSegment>& segments, const SubtitleLayout& layout) {
    std::vector<SubtitleCue> cues;
    for (const auto& segment : readableSegments(segments)) addSegmentCues(cues, segment, layout);
    return cues;
}

}  // namespace Sablon
