/*
 * Cuts bracketed tags out of transcript text in two passes: one marks the characters that lie in a
 * closed tag, the other copies the unmarked ones and tidies the space around the gap. Plain text
 * goes straight through both, while the words of a segment share one mask built over their joined
 * text, which a running offset maps back to each word. Words and segments left blank are dropped.
 */
#include "Sablon/ResultWriters/NonSpeechTags.hpp"

#include <algorithm>
#include <cctype>

#include "Sablon/ResultUtilities/SpokenText.hpp"

namespace Sablon {

namespace {

// std::isspace is undefined for negative values, which bytes of non-ASCII UTF-8 text are where
// char is signed, hence the cast.
bool isSpace(char character) { return std::isspace(static_cast<unsigned char>(character)) != 0; }

bool isBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isSpace); }

// Which characters of `text` belong to a closed tag.
std::vector<bool> tagCharacters(std::string_view text) {
    std::vector<bool> inTag(text.size(), false);
    for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
        const auto close = text.find(']', open);
        if (close == std::string_view::npos) break;
        std::fill(inTag.begin() + static_cast<std::ptrdiff_t>(open), inTag.begin() + static_cast<std::ptrdiff_t>(close) + 1,
                  true);
        // The search resumes after the closing bracket, so tags do not nest: in "[a [b] c]" the
        // tag ends at the first "]" and " c]" stays as text.
        open = close;
    }
    return inTag;
}

// The characters outside tags; space right after a tag goes when space came before it.
std::string kept(std::string_view text, const std::vector<bool>& inTag, std::size_t offset = 0) {
    std::string result;
    bool afterTag = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (inTag[offset + index]) {
            afterTag = true;
            continue;
        }
        // "Hello [MUSIC] world" becomes "Hello world": the second space is skipped because the
        // result already ends in one.
        if (afterTag && isSpace(text[index]) && (result.empty() || isSpace(result.back()))) continue;
        afterTag = false;
        result += text[index];
    }
    return result;
}

}  // namespace

std::string withoutNonSpeechTags(std::string_view text) {
    auto result = kept(text, tagCharacters(text));
    return isBlank(result) ? std::string() : result;
}

std::vector<TranscriptionSegment> readableSegments(const std::vector<TranscriptionSegment>& segments) {
    std::vector<TranscriptionSegment> readable;
    for (auto segment : TranscriptionUtilities::spokenSegments(segments)) {
        segment.text = withoutNonSpeechTags(segment.text);
        if (segment.text.empty()) continue;
        if (segment.words && !segment.words->empty()) {
            // A tag can span words (" [upbeat", " music]"), so tags are found in the words' whole text.
            std::string joined;
            for (const auto& word : *segment.words) joined += word.word;
            const auto inTag = tagCharacters(joined);
            std::vector<WordTiming> words;
            std::size_t offset = 0;
            for (auto word : *segment.words) {
                // The mask is indexed by original characters, so the length is read before the
                // word is shortened.
                const auto length = word.word.size();
                word.word = kept(word.word, inTag, offset);
                offset += length;
                if (!isBlank(word.word)) words.push_back(std::move(word));
            }
            if (words.empty()) continue;
            segment.words = std::move(words);
        }
        readable.push_back(std::move(segment));
    }
    return readable;
}

}  // namespace Sablon
