/*
 * Runs fixed symbol strings through the caller's tokenizer, strips special tokens from each
 * encoding and collects first ids in a set, so the result fits the vocabulary at hand and comes
 * out sorted.
 */
#include "Sablon/Tokenizer/NonSpeechTokens.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace Sablon {

namespace {

// Single symbols and the runs of them that captions use for sounds, speaker turns and music.
const char* const symbols[] = {
    "\"", "#", "(", ")", "*", "+", "/", ":", ";", "<", "=", ">", "@", "[", "\\", "]", "^", "_", "`", "{", "|", "}",
    "~", "「", "」", "『", "』", "<<", ">>", "<<<", ">>>", "--", "---", "-(", "-[", "('", "(\"", "((", "))", "(((",
    ")))", "[[", "]]", "{{", "}}", "♪♪", "♪♪♪",
};
const char* const musicalSigns[] = {"♩", "♪", "♫", "♬", "♭", "♮", "♯"};

}  // namespace

std::vector<std::int64_t> nonSpeechTokens(const WhisperTokenizer& tokenizer) {
    const auto specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
    const auto encoded = [&](const std::string& text) {
        auto tokens = tokenizer.encode(text);
        // Ids from specialTokenBegin up go before the length is looked at: a start or end token
        // added by the tokenizer would make a one-token symbol look split.
        std::erase_if(tokens, [&](int token) { return token >= specialTokenBegin; });
        return tokens;
    };
    std::set<std::int64_t> found;
    const auto addFirst = [&](const std::string& text, bool evenWhenSplit) {
        const auto tokens = encoded(text);
        if (!tokens.empty() && (tokens.size() == 1 || evenWhenSplit)) found.insert(tokens.front());
    };
    // A hyphen or apostrophe after a space counts by its first token even when split; the bare
    // forms are not looked up at all.
    addFirst(" -", true);
    addFirst(" '", true);
    for (const std::string symbol : symbols) {
        addFirst(symbol, false);
        addFirst(" " + symbol, false);
    }
    for (const std::string sign : musicalSigns) {
        addFirst(sign, true);
        addFirst(" " + sign, true);
    }
    return {found.begin(), found.end()};
}

}  // namespace Sablon
