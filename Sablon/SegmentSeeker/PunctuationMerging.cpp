#include <optional>

#include "Platform/Text/CharacterClasses.hpp"
#include "Platform/Text/Utf8.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"

namespace Sablon {

namespace {

bool isIn(const std::string& text, std::string_view punctuations) {
    const auto trimmed = Platform::Text::trimmingHorizontalWhitespace(text);
    return !trimmed.empty() && punctuations.find(trimmed) != std::string_view::npos;
}

bool startsWithWhitespace(const std::string& text) {
    if (text.empty()) return false;
    const auto codePoints = Platform::Text::codePoints(Platform::Text::decodeUtf8Lossy(text.substr(0, 4)));
    return !codePoints.empty() && (Platform::Text::isHorizontalWhitespace(codePoints.front()) ||
                                   codePoints.front() == U'\n' || codePoints.front() == U'\r');
}

// `first` followed by `second`, timed as `timing`.
WordTiming joined(const WordTiming& first, const WordTiming& second, const WordTiming& timing) {
    WordTiming word = timing;
    word.word = first.word + second.word;
    word.tokens = first.tokens;
    word.tokens.insert(word.tokens.end(), second.tokens.begin(), second.tokens.end());
    return word;
}

// An opening mark with a space before it joins the next word and takes its times.
std::vector<WordTiming> mergePrepended(const std::vector<WordTiming>& words, std::string_view prepended) {
    std::vector<WordTiming> merged;
    std::optional<WordTiming> opening;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto& word = words[index];
        const bool isOpening = startsWithWhitespace(word.word) && isIn(word.word, prepended);
        if (isOpening && index + 1 < words.size()) {
            // Runs of marks gather in front of the word that follows them.
            opening = opening ? joined(*opening, word, word) : word;
            continue;
        }
        merged.push_back(opening ? joined(*opening, word, word) : word);
        opening.reset();
    }
    return merged;
}

// A closing mark joins the word before it, unless that word ends with a space, and keeps its times.
std::vector<WordTiming> mergeAppended(const std::vector<WordTiming>& words, std::string_view appended) {
    std::vector<WordTiming> merged;
    for (const auto& word : words) {
        if (!merged.empty() && !merged.back().word.ends_with(' ') && isIn(word.word, appended)) {
            merged.back() = joined(merged.back(), word, merged.back());
        } else {
            merged.push_back(word);
        }
    }
    return merged;
}

}  // namespace

std::vector<WordTiming> SegmentSeeker::mergePunctuations(const std::vector<WordTiming>& alignment,
                                                         std::string_view prepended, std::string_view appended) const {
    std::vector<WordTiming> merged;
    for (auto& word : mergeAppended(mergePrepended(alignment, prepended), appended)) {
        const bool loneMark = Platform::Text::trimmingHorizontalWhitespace(word.word).empty() ||
                              isIn(word.word, appended) || isIn(word.word, prepended);
        if (!loneMark) merged.push_back(std::move(word));
    }
    return merged;
}

}  // namespace Sablon
