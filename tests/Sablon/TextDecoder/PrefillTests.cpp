/*
 * Checks how decoding options become the state a decode starts from: the prompt tokens, the
 * prefilled key-value cache with its masks, and the list of logits filters. Prompts are mostly
 * compared through buildDecoderPrompt alone. Where a loaded decoder's inputs matter,
 * prepareDecoderInputs has to run before prefillDecoderInputs, since the second call fills in the
 * object the first one returned. Expected ids are constants for the multilingual vocabulary and
 * come from the tokenizer itself for the English one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <typeinfo>

#include "DecoderFixtures.hpp"
#include "Sablon/TextDecoder/TokenProbabilities.hpp"
#include "Sablon/LogitsFilters/SuppressBlankFilter.hpp"
#include "Sablon/LogitsFilters/SuppressTokensFilter.hpp"
#include "Sablon/LogitsFilters/TimestampRulesFilter.hpp"
#include "Sablon/TextDecoder/DecoderPrompt.hpp"

namespace {

using DecoderFixtures::loadedDecoder;
using DecoderFixtures::tokenizerOf;
using Sablon::DecodingOptions;

// Multilingual vocabulary ids.
constexpr std::int64_t SOT = 50258, EN = 50259, DE = 50261, TRANSLATE = 50358, TRANSCRIBE = 50359, SOP = 50361,
                       NO_TIMESTAMPS = 50363, T0 = 50364, EOT = 50257;

// Consecutive ids make a cut visible: the first surviving id tells how many were dropped. A count
// of zero gives an empty list.
std::vector<std::int64_t> numbered(std::int64_t count, std::int64_t first) {
    std::vector<std::int64_t> tokens;
    for (std::int64_t i = 0; i < count; ++i) tokens.push_back(first + i);
    return tokens;
}

TEST(DecoderPrompt, FollowsTheOptionsAndTheModelsLanguageMode) {
    const auto& multilingual = *tokenizerOf(DecoderFixtures::GoldenFolders::shared().tokenizerFolder("multilingual"));
    const auto& english = *tokenizerOf(DecoderFixtures::GoldenFolders::shared().tokenizerFolder("english"));
    const auto& englishSpecial = english.specialTokens();

    // The earlier windows' timestamps stay in the previous text; other special tokens go.
    auto previous = numbered(300, 100);
    // The list holds 100 to 399, so these two writes replace ids 350 and 360. Both lie within the
    // last 111 entries, otherwise the length limit would remove them before the filtering could be
    // observed.
    previous[250] = EOT;
    previous[260] = T0 + 50;
    std::vector<std::int64_t> expectedPrevious = {SOP};
    // The limit is 224 / 2 - 1 = 111 tokens, so the kept range is 289 to 399. It is cut before
    // special tokens are removed: dropping the end token leaves 110 entries, and no older token
    // moves in to fill the gap.
    for (std::int64_t token = 100 + 300 - 111; token < 400; ++token) {
        if (token != 100 + 250) expectedPrevious.push_back(token == 100 + 260 ? T0 + 50 : token);
    }
    expectedPrevious.insert(expectedPrevious.end(), {SOT, EN, TRANSCRIBE, T0});
    auto expectedPrefix = std::vector<std::int64_t>{SOT, EN, TRANSCRIBE, T0};
    const auto prefix = numbered(150, 1000);
    // A prefix may take 112 tokens, one more than previous text, and its tail is kept: 1038 to
    // 1149 out of 1000 to 1149. It comes after the first timestamp token, whereas previous text
    // goes before the start token.
    expectedPrefix.insert(expectedPrefix.end(), prefix.end() - 112, prefix.end());

    // Absent options differ from default ones: the first give the start token alone, the second
    // add language, task and timestamp tokens. An unknown language falls back to English, and an
    // English-only model gets neither a language nor a task token.
    const struct {
        std::string name;
        const Sablon::WhisperTokenizer& tokenizer;
        bool multilingual;
        std::optional<DecodingOptions> options;
        std::vector<std::int64_t> prompt;
    } cases[] = {
        {"no options", multilingual, true, std::nullopt, {SOT}},
        {"defaults", multilingual, true, DecodingOptions(), {SOT, EN, TRANSCRIBE, T0}},
        {"unknown language", multilingual, true, DecodingOptions({.language = "xx"}), {SOT, EN, TRANSCRIBE, T0}},
        {"translate German without timestamps", multilingual, true,
         DecodingOptions({.task = Sablon::DecodingTask::translate, .language = "de", .withoutTimestamps = true}),
         {SOT, DE, TRANSLATE, NO_TIMESTAMPS}},
        {"English-only", english, false, DecodingOptions(),
         {englishSpecial.startOfTranscriptToken, englishSpecial.timeTokenBegin}},
        {"previous text", multilingual, true, DecodingOptions({.promptTokens = previous}), expectedPrevious},
        {"prefix", multilingual, true, DecodingOptions({.prefixTokens = prefix}), expectedPrefix},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Sablon::buildDecoderPrompt(testCase.tokenizer, testCase.multilingual, testCase.options).tokens,
                  testCase.prompt)
            << testCase.name;
    }
}

// The built-in runtime's decoder has the Whisper models' 448 positions: previous text may take half of
// them less one, as published, leaving the sample its 224.
TEST(DecoderPrompt, PreviousTextTakesHalfTheDecodersContext) {
    const auto& multilingual = *tokenizerOf(DecoderFixtures::GoldenFolders::shared().tokenizerFolder("multilingual"));
    const auto previous = numbered(300, 100);
    for (const std::int64_t context : {224, 448}) {
        const auto prompt =
            Sablon::buildDecoderPrompt(multilingual, true, DecodingOptions({.promptTokens = previous}), context).tokens;
        // One start-of-previous token, the kept text and the four default prompt tokens: 1 + 111 +
        // 4 = 116 for a context of 224, and 1 + 223 + 4 = 228 for 448. The size is asserted first
        // because the next check indexes into the prompt.
        ASSERT_EQ(std::ssize(prompt), 1 + context / 2 - 1 + 4) << context;
        // The newest text survives: the first kept id is 400 - 111 = 289 for the smaller context
        // and 400 - 223 = 177 for the larger.
        EXPECT_EQ(prompt[1], 100 + 300 - (context / 2 - 1)) << context;
    }
    auto decoder = DecoderFixtures::loadedDecoder("multilingual");
    auto inputs = decoder->prepareDecoderInputs({SOT});
    ASSERT_EQ(inputs->maxSequenceLength(), 448);
    // No context is passed here, so the resulting 223 tokens of previous text show that the limit
    // follows the 448 positions of the inputs and not the 111 seen with the default context.
    decoder->prefillDecoderInputs(*inputs, DecodingOptions({.promptTokens = previous}));
    EXPECT_EQ(std::ssize(inputs->initialPrompt), 1 + 223 + 4);
}

// The cache is prefilled only when the option is on, a prefill model is loaded and the prompt has
// no previous text. Each of the last three cases takes away one of these conditions and expects an
// empty cache. The prefilled length of 3 is one less than the default prompt's four tokens.
TEST(PrefillDecoderInputs, UsesThePrefillModelUnlessThePromptCarriesPreviousText) {
    const struct {
        std::string name;
        DecodingOptions options;
        bool withPrefillModel;
        std::int32_t prefilled;
    } cases[] = {
        {"prefill model", DecodingOptions({.usePrefillCache = true}), true, 3},
        {"prefill cache off", DecodingOptions(), true, 0},
        {"no prefill model", DecodingOptions(), false, 0},
        {"previous text",
         DecodingOptions({.usePrefillCache = true, .promptTokens = std::vector<std::int64_t>{100, 200}}), true, 0},
    };
    for (const auto& testCase : cases) {
        auto decoder = loadedDecoder("multilingual", testCase.withPrefillModel);
        auto inputs = decoder->prepareDecoderInputs({SOT});
        decoder->prefillDecoderInputs(*inputs, testCase.options);
        const auto prefilled = testCase.prefilled;
        EXPECT_EQ(inputs->cacheLength.values<std::int32_t>()[0], prefilled) << testCase.name;
        for (std::int64_t i = 0; i < 224; ++i) {
            // The update mask is one-hot at the first free slot, which is where the next decoder
            // step writes: slot 3 after a prefill, slot 0 without one.
            EXPECT_EQ(inputs->kvCacheUpdateMask.values<std::int32_t>()[i], i == prefilled ? 1 : 0) << testCase.name << i;
            // Zero leaves a position visible to attention and -10000 hides it. The slot about to
            // be written must be visible too, hence the inclusive comparison: a prefill of 3 opens
            // positions 0 to 3. Half precision holds -10000 exactly, so plain equality works.
            EXPECT_EQ(static_cast<float>(inputs->decoderKeyPaddingMask.values<Platform::ML::Float16>()[i]),
                      i <= prefilled ? 0.0f : -10000.0f)
                << testCase.name << i;
        }
        // One element serves as the probe for the whole cache. It relies on freshly prepared
        // inputs holding zero there and on the prefill model's output being nonzero at that place.
        const bool prefillWritten = inputs->keyCache.value({0, 0, 0, 0}) != 0.0;
        EXPECT_EQ(prefillWritten, prefilled > 0) << testCase.name;
    }
}

TEST(CreateLogitsFilters, BuildsTheListTheOptionsAskFor) {
    auto decoder = loadedDecoder("multilingual", false);
    // Passes logits through untouched, because only its type and identity are examined: it stands
    // for a filter set on the decoder by the caller.
    struct Recorder final : Sablon::LogitsFiltering {
        Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits, std::span<const std::int64_t>) override {
            return logits;
        }
    };
    const auto configured = std::make_shared<Recorder>();
    const auto kinds = [](const Sablon::LogitsFilterList& filters) {
        std::vector<std::string> names;
        for (const auto& filter : filters) {
            // typeid needs a reference to the object to report its dynamic type; applied to the
            // pointer it would name the pointer type, and all filters would look alike.
            const auto& value = *filter;
            names.push_back(typeid(value).name());
        }
        return names;
    };
    const std::string blank = typeid(Sablon::SuppressBlankFilter).name();
    const std::string suppress = typeid(Sablon::SuppressTokensFilter).name();
    const std::string timestamps = typeid(Sablon::TimestampRulesFilter).name();

    // By default: blank suppression, the non-speech and control tokens, the timestamp rules.
    EXPECT_EQ(kinds(decoder->createLogitsFilters(DecodingOptions(), 3, 4)),
              (std::vector<std::string>{blank, suppress, timestamps}));
    // The control tokens are suppressed whatever the options say.
    const auto plain = decoder->createLogitsFilters(
        DecodingOptions({.withoutTimestamps = true, .suppressBlank = false, .supressTokens = std::vector<std::int64_t>{}}),
        3, 4);
    // With blank suppression and timestamps off and an empty token list, one filter still remains.
    // This assertion also guards the access to the first element below.
    ASSERT_EQ(kinds(plain), (std::vector<std::string>{suppress}));
    const auto& special = decoder->tokenizer()->specialTokens();
    std::vector<std::int64_t> control{special.startOfTranscriptToken, special.translateToken, special.transcribeToken,
                                      special.startOfPreviousToken, *decoder->tokenizer()->convertTokenToId("<|startoflm|>"),
                                      *Sablon::noSpeechToken(*decoder->tokenizer())};
    // The filter reports its tokens in ascending order, so the expected list must be sorted before
    // comparing.
    std::sort(control.begin(), control.end());
    EXPECT_EQ(dynamic_cast<const Sablon::SuppressTokensFilter&>(*plain[0]).suppressTokens(), control);

    // Filters set on the decoder go ahead of the ones built from the options, and the same shared
    // object is handed on rather than a copy.
    decoder->setLogitsFilters(Sablon::LogitsFilterList{configured});
    const auto filters = decoder->createLogitsFilters(
        DecodingOptions({.maxInitialTimestamp = 1.0f, .suppressBlank = true,
                         .supressTokens = std::vector<std::int64_t>{5, 50300, 60000, -2}}),
        3, 4);
    ASSERT_EQ(kinds(filters), (std::vector<std::string>{typeid(Recorder).name(), blank, suppress, timestamps}));
    EXPECT_EQ(filters[0], configured);
    // The two positions passed in serve different filters: 3 is where blank suppression begins,
    // and 4 is where the timestamp rules begin.
    EXPECT_EQ(dynamic_cast<const Sablon::SuppressBlankFilter&>(*filters[1]).sampleBegin(), 3);
    auto expected = control;
    // Of the four requested ids, -2 and 5 join the control tokens, in sorted order at the front.
    // The other two, 50300 and 60000, both above the end token's 50257, do not appear in the
    // result.
    expected.insert(expected.begin(), {-2, 5});
    EXPECT_EQ(dynamic_cast<const Sablon::SuppressTokensFilter&>(*filters[2]).suppressTokens(), expected);
    const auto& rules = dynamic_cast<const Sablon::TimestampRulesFilter&>(*filters[3]);
    EXPECT_EQ(rules.sampleBegin(), 4);
    // Whisper timestamps advance in steps of 0.02 seconds, so a limit of 1.0 second becomes index
    // 1.0 / 0.02 = 50.
    EXPECT_EQ(rules.maxInitialTimestampIndex(), 50);
    EXPECT_TRUE(rules.isModelMultilingual());
}

}  // namespace
