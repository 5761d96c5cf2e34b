/*
 * Turns a known UTF-8 text into segments with tokens, which the aligner then forces the decoder
 * through in order. The text is checked, split into lines, each line into trimmed sentences, and
 * each sentence is encoded on its own. Blank pieces are dropped on the way, so an empty result
 * means there was nothing to align.
 */
#include "Sablon/TextAligner/KnownText.hpp"

#include <unicode/uchar.h>

#include "Platform/Text/Utf8.hpp"
#include "Sablon/TextAligner/TextAlignmentError.hpp"

namespace Sablon {

namespace {

bool endsSentence(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'…' || c == U'。' || c == U'！' || c == U'？';
}

bool closes(char32_t c) {
    return c == U'"' || c == U'\'' || c == U')' || c == U']' || c == U'”' || c == U'’' || c == U'»' || c == U'」';
}

bool isSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The line's sentences, trimmed; a sentence ends at its mark (and what closes after it) followed by
// white space or the end of the line, so that "3.5" and "e.g.x" stay whole.
std::vector<std::u32string> sentences(std::u32string_view line) {
    std::vector<std::u32string> found;
    std::u32string current;
    // Blank text adds nothing, but is still cleared so it cannot lead the next sentence.
    const auto flush = [&] {
        const auto first = current.find_first_not_of(U" \t\r\f\v\u00a0\u3000");
        if (first != std::u32string::npos) {
            const auto last = current.find_last_not_of(U" \t\r\f\v\u00a0\u3000");
            found.push_back(current.substr(first, last - first + 1));
        }
        current.clear();
    };
    for (std::size_t index = 0; index < line.size(); ++index) {
        current += line[index];
        if (!endsSentence(line[index])) continue;
        while (index + 1 < line.size() && (endsSentence(line[index + 1]) || closes(line[index + 1]))) current += line[++index];
        // Judged on the last character taken, closing marks included: "。" and "」" end a sentence
        // with no space after them, while "3.5" runs on.
        const bool cjk = line[index] >= U'\u3000';
        if (cjk || index + 1 == line.size() || isSpace(line[index + 1])) flush();
    }
    flush();
    return found;
}

}  // namespace

std::vector<KnownSegment> knownSegments(std::string_view text, const WhisperTokenizer& tokenizer) {
    // Lossy decoding alters malformed bytes, so any difference from the input means invalid UTF-8.
    if (Platform::Text::decodeUtf8Lossy(text) != text) throw TextAlignmentError("The text is not UTF-8");
    std::vector<KnownSegment> segments;
    const auto all = Platform::Text::codePoints(text);
    std::u32string_view rest(all);
    while (!rest.empty()) {
        // A "\r" left before "\n" is trimmed with the sentence.
        const auto end = rest.find_first_of(U"\n\u2028\u2029");
        for (const auto& sentence : sentences(rest.substr(0, end))) {
            auto utf8 = Platform::Text::encodeUtf8(sentence);
            // The leading space goes only into the tokens; the stored text stays without it.
            const auto encoded = tokenizer.encode(" " + utf8);
            segments.push_back({std::move(utf8), {encoded.begin(), encoded.end()}});
        }
        rest = end == std::u32string_view::npos ? std::u32string_view() : rest.substr(end + 1);
    }
    if (segments.empty()) throw TextAlignmentError("The text holds no words to align");
    return segments;
}

}  // namespace Sablon
