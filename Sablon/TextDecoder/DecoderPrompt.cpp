/*
 * Builds the tokens that decoding of a window starts from, and records the language and task
 * tokens chosen on the way. The control tokens are laid down first; previous text is then put
 * before them and a forced prefix after them, each cut to its share of the context.
 */
#include "Sablon/TextDecoder/DecoderPrompt.hpp"

#include <algorithm>


namespace Sablon {

namespace {

// The last `limit` tokens of those `keeps`, in order.
template <typename Keeps>
std::vector<std::int64_t> lastTokens(const std::vector<std::int64_t>& tokens, std::size_t limit, Keeps keeps) {
    // The cut comes before the filter, so rejected tokens use up the limit: with limit 3 and one
    // of the last three rejected, two remain, and no earlier token fills the gap.
    const auto first = tokens.end() - static_cast<std::ptrdiff_t>(std::min(limit, tokens.size()));
    std::vector<std::int64_t> kept;
    std::copy_if(first, tokens.end(), std::back_inserter(kept), keeps);
    return kept;
}

// A language code without a token of its own ends up as the fallback, so the prompt keeps its
// length.
std::int64_t tokenIdOr(const WhisperTokenizer& tokenizer, const std::string& text, std::int64_t fallback) {
    const auto id = tokenizer.convertTokenToId(text);
    return id ? *id : fallback;
}

}  // namespace

DecoderPrompt buildDecoderPrompt(const WhisperTokenizer& tokenizer, bool isModelMultilingual,
                                 const std::optional<DecodingOptions>& options, std::int64_t textContext) {
    const auto& special = tokenizer.specialTokens();
    // An English-only model keeps these language and task values whatever the options ask for.
    DecoderPrompt prompt{{special.startOfTranscriptToken}, special.englishToken, special.transcribeToken};
    if (!options) return prompt;

    if (isModelMultilingual) {
        const std::string language(options->language.value_or(std::string(Constants::defaultLanguageCode)));
        prompt.languageToken = tokenIdOr(tokenizer, "<|" + language + "|>", special.englishToken);
        prompt.tokens.push_back(prompt.languageToken);
        const auto taskText = options->task == DecodingTask::translate ? "<|translate|>" : "<|transcribe|>";
        prompt.taskToken = tokenIdOr(tokenizer, taskText, special.transcribeToken);
        prompt.tokens.push_back(prompt.taskToken);
    }
    // When this time token ends the prompt, DecodingLoop may replace it with the timestamp the
    // model predicts there; a prefix after it keeps it forced.
    prompt.tokens.push_back(options->withoutTimestamps ? special.noTimestampsToken : special.timeTokenBegin);

    // One less than half leaves room for the start-of-previous token: a context of 100 allows 49
    // and 50. Clamping at 0 matters because a negative limit would become a huge unsigned one.
    const auto previousTextLimit = static_cast<std::size_t>(std::max<std::int64_t>(textContext / 2 - 1, 0));
    const auto prefixLimit = static_cast<std::size_t>(std::max<std::int64_t>(textContext / 2, 0));
    const auto isText = [&](std::int64_t token) { return token < special.specialTokenBegin; };
    if (options->promptTokens) {
        // The earlier windows' timestamps stay, as the model saw previous text in training: without them
        // it may answer a window with no timestamp at all and skip the rest of its audio.
        const auto isTextOrTime = [&](std::int64_t token) { return isText(token) || token >= special.timeTokenBegin; };
        auto previous = lastTokens(*options->promptTokens, previousTextLimit, isTextOrTime);
        // Added after trimming, so it is present even when no previous token survives.
        previous.insert(previous.begin(), special.startOfPreviousToken);
        prompt.tokens.insert(prompt.tokens.begin(), previous.begin(), previous.end());
    }
    if (options->prefixTokens) {
        const auto prefix = lastTokens(*options->prefixTokens, prefixLimit, isText);
        prompt.tokens.insert(prompt.tokens.end(), prefix.begin(), prefix.end());
    }
    return prompt;
}

}  // namespace Sablon
