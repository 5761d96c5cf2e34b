/*
 * Checks how known text is cut into segments and tokenized, and which text is refused. Segments
 * are compared as trimmed texts, split at line ends and at sentence ends in Latin and Chinese
 * punctuation. Their tokens are then decoded back to text, and input that can't yield a segment
 * must throw.
 */
#include <gtest/gtest.h>

#include "../Tokenizer/TokenizerFixtures.hpp"
#include "Sablon/TextAligner/KnownText.hpp"
#include "Sablon/TextAligner/TextAlignmentError.hpp"

namespace {

std::vector<std::string> segmentTexts(const std::string& text) {
    std::vector<std::string> texts;
    for (const auto& segment : Sablon::knownSegments(text, TokenizerFixtures::wrapper("whisper-multilingual-tokenizer"))) {
        texts.push_back(segment.text);
    }
    return texts;
}

TEST(KnownText, ASegmentForEachLineAndSentence) {
    const struct {
        std::string text;
        std::vector<std::string> segments;
    } cases[] = {
        {"One line without an end", {"One line without an end"}},
        {"First line.\r\n\n  \nSecond line", {"First line.", "Second line"}},
        {"Stop here. Go on! Really? Yes…", {"Stop here.", "Go on!", "Really?", "Yes…"}},
        {"It costs 3.50 dollars, e.g.for tea.", {"It costs 3.50 dollars, e.g.for tea."}},
        {"He said \"stop.\" Then he left...", {"He said \"stop.\"", "Then he left..."}},
        {"(A quiet aside.) \u00a0The end.\u2028Next", {"(A quiet aside.)", "The end.", "Next"}},
        {"今天很好。我们走吧！好", {"今天很好。", "我们走吧！", "好"}},
    };
    for (const auto& [text, segments] : cases) EXPECT_EQ(segmentTexts(text), segments) << text;
}

TEST(KnownText, TokensAreTheTextAsTheModelDecodesIt) {
    const auto& tokenizer = TokenizerFixtures::wrapper("whisper-en-tokenizer");
    const auto segments = Sablon::knownSegments("Hello there.\nGood bye.", tokenizer);
    ASSERT_EQ(segments.size(), 2u);
    for (const auto& segment : segments) {
        const std::vector<int> tokens(segment.tokens.begin(), segment.tokens.end());
        // The segment's text has no space at its start, but its tokens decode with one, so "Good
        // bye." must come back as " Good bye.".
        EXPECT_EQ(tokenizer.decode(tokens), " " + segment.text);
    }
}

TEST(KnownText, RefusesTextWithoutWordsOrNotUTF8) {
    const auto& tokenizer = TokenizerFixtures::wrapper("whisper-en-tokenizer");
    // The first three hold nothing but whitespace, Unicode spaces included. The others are
    // malformed UTF-8: a lead byte followed by a space, a lead byte followed by "(", and an
    // encoded surrogate.
    for (const std::string text : {"", " \n\t\r\n", "\u3000\u00a0", "caf\xe9 au lait", "\xc3\x28", "ok\xed\xa0\x80"}) {
        EXPECT_THROW(Sablon::knownSegments(text, tokenizer), Sablon::TextAlignmentError) << text;
    }
}

}  // namespace
