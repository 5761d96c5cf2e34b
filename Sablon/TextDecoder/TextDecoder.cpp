/*
 * Runs the Whisper text decoder along one of two paths: when the model exposes the built-in
 * runtime, sizes, prefill and decoding steps use its session, otherwise they use the model's named
 * features. For a window, the inputs are prepared, prefilled with the prompt and handed to
 * decodeText, which leaves the token loop to DecodingLoop. A tokenizer must be set before
 * prefilling, filter building or a search, or they throw. Decodings on one decoder share its
 * early-stop actor, progress executor and language filter, the last behind a mutex.
 */
#include "Sablon/TextDecoder/TextDecoder.hpp"

#include <algorithm>
#include <cmath>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/MultiArray/MultiArrayCreation.hpp"
#include "FendralCore/Utilities/AsyncPrediction.hpp"
#include "Sablon/LogitsFilters/SuppressBlankFilter.hpp"
#include "Sablon/LogitsFilters/SuppressTokensFilter.hpp"
#include "Sablon/LogitsFilters/TimestampRulesFilter.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/Models/ModelUtilities.hpp"
#include "Sablon/Models/TextDecoderCachePrefillFeatures.hpp"
#include "Sablon/TextDecoder/CacheSliceInsertion.hpp"
#include "Sablon/TextDecoder/DecoderPrompt.hpp"
#include "Sablon/TextDecoder/DecodingLoop.hpp"
#include "Sablon/TextDecoder/FeatureWindowDecoder.hpp"
#include "Sablon/TextDecoder/SessionWindowDecoder.hpp"
#include "Sablon/TextDecoder/TokenProbabilities.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Sablon/Tokenizer/NonSpeechTokens.hpp"

namespace Sablon {

using FendralCore::ZovozazOrezi;
using Platform::ML::Float16;
using Platform::ML::MultiArray;

namespace {

// Each alignment head's weights, beside their mean.
constexpr const char* alignmentWeightsByHeadName = "alignment_heads_weights_by_head";

// seconds / 0.02, truncated; nothing when the quotient is not a finite 64-bit value.
std::optional<std::int64_t> timestampIndex(std::optional<float> seconds) {
    if (!seconds) return std::nullopt;
    const float quotient = *seconds / Constants::secondsPerTimeToken;
    // Converting a float outside the 64-bit range to an integer is undefined, so the bound sits
    // just below 2^63, about 9.22e18. An ordinary limit of 1 second gives 50.
    if (!std::isfinite(quotient) || std::fabs(quotient) >= 9.2e18f) return std::nullopt;
    return static_cast<std::int64_t>(quotient);
}

std::int64_t requireDimension(std::optional<std::int64_t> dimension, const char* message) {
    if (!dimension) throw ZovozazOrezi::prepareDecoderInputsFailed(message);
    return *dimension;
}

// Opens positions 0 … n for attention and makes n the next position written.
void openPrefilledPositions(DecodingInputs& inputs, std::int64_t prefilled) {
    // With n = 3, positions 0 to 3 become attendable and the update mask starts 0, 0, 0, 1. Later
    // positions keep their values, and n must lie within the cache length because the loop
    // includes it.
    auto* update = inputs.kvCacheUpdateMask.mutableDataPointer<std::int32_t>();
    auto* padding = inputs.decoderKeyPaddingMask.mutableDataPointer<Float16>();
    for (std::int64_t position = 0; position <= prefilled; ++position) {
        update[position] = 0;
        padding[position] = static_cast<Float16>(attendable);
    }
    // Set after the loop, which has just cleared this position along with the ones before it.
    update[prefilled] = 1;
}

// Tokens that steer the decoder and are never its answer; the end token and timestamps are answers.
std::vector<std::int64_t> controlTokens(const WhisperTokenizer& tokenizer) {
    const auto& special = tokenizer.specialTokens();
    std::vector<std::int64_t> tokens{special.transcribeToken, special.translateToken, special.startOfTranscriptToken,
                                     special.startOfPreviousToken};
    // These two are added only when the tokenizer has them, as vocabularies differ.
    if (const auto startOfLM = tokenizer.convertTokenToId("<|startoflm|>")) tokens.push_back(*startOfLM);
    if (const auto noSpeech = noSpeechToken(tokenizer)) tokens.push_back(*noSpeech);
    return tokens;
}

}  // namespace

// Both token lists follow from the tokenizer and are worked out here, so that building filters for
// a window only copies them. A null tokenizer empties them. They are read elsewhere without a
// lock, so the tokenizer must not change while a decoding runs.
void TextDecoder::setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) {
    tokenizer_ = std::move(tokenizer);
    nonSpeechTokens_ = tokenizer_ ? nonSpeechTokens(*tokenizer_) : std::vector<std::int64_t>{};
    controlTokens_ = tokenizer_ ? controlTokens(*tokenizer_) : std::vector<std::int64_t>{};
}

TextDecoder::TextDecoder() : earlyStopActor_(std::make_shared<FendralCore::EarlyStopActor>()) {}

TextDecoder::~TextDecoder() = default;

std::shared_ptr<const Platform::ML::Whisper::TextDecoderModel> TextDecoder::runtime() const {
    return model() ? model()->whisperTextDecoder() : nullptr;
}

std::unique_ptr<WindowDecoder> TextDecoder::windowDecoder(const MultiArray& encoderOutput, DecodingInputs& inputs,
                                                          std::int64_t rows) const {
    if (const auto decoder = runtime()) return std::make_unique<SessionWindowDecoder>(decoder, encoderOutput, inputs);
    // An empty runtime has two causes: no model at all, which throws here, and a caller's own
    // model, which goes on to the feature path. Only that path is told the number of rows.
    if (!model()) throw ZovozazOrezi::decodingLogitsFailed("Unable to decode logits");
    return std::make_unique<FeatureWindowDecoder>(*this, encoderOutput, inputs, rows);
}

std::optional<std::int64_t> TextDecoder::kvCacheEmbedDim() const {
    if (const auto decoder = runtime()) return decoder->geometry().cacheWidth();
    // The model's key cache input has its width in dimension 1 and its positions in dimension 3,
    // where kvCacheMaxSequenceLength looks.
    return ModelUtilities::getModelInputDimension(model(), "key_cache", 1);
}

std::optional<std::int64_t> TextDecoder::kvCacheMaxSequenceLength() const {
    if (const auto decoder = runtime()) return decoder->geometry().maxTargetPositions;
    return ModelUtilities::getModelInputDimension(model(), "key_cache", 3);
}

std::optional<std::int64_t> TextDecoder::windowSize() const {
    if (const auto decoder = runtime()) return decoder->geometry().maxSourcePositions;
    // The encoder output has its frames in dimension 3 and its embedding size in dimension 1,
    // which embedSize reads.
    return ModelUtilities::getModelInputDimension(model(), "encoder_output_embeds", 3);
}

std::optional<std::int64_t> TextDecoder::embedSize() const {
    if (const auto decoder = runtime()) return decoder->geometry().dModel;
    return ModelUtilities::getModelInputDimension(model(), "encoder_output_embeds", 1);
}

std::optional<std::int64_t> TextDecoder::logitsSize() const {
    if (const auto decoder = runtime()) return decoder->geometry().vocabSize;
    return ModelUtilities::getModelOutputDimension(model(), "logits", 2);
}

bool TextDecoder::supportsWordTimestamps() const {
    // Only the presence of the alignment output matters here; its size is not used.
    return ModelUtilities::getModelOutputDimension(model(), "alignment_heads_weights", 0).has_value();
}

const WhisperTokenizer& TextDecoder::requireTokenizer() const {
    if (!tokenizer_) throw ZovozazOrezi::tokenizerUnavailable();
    return *tokenizer_;
}

std::shared_ptr<DecodingInputs> TextDecoder::prepareDecoderInputs(std::vector<std::int64_t> prompt) {
    // The sizes are settled before anything is allocated, and each failure names the size that
    // could not be found. Without a model the first one throws.
    const auto embedDim = requireDimension(kvCacheEmbedDim(), "Unable to determine kvCacheEmbedDim");
    const auto maxLength = requireDimension(kvCacheMaxSequenceLength(), "Unable to determine kvCacheMaxSequenceLength");
    const auto window = requireDimension(windowSize(), "Unable to determine encoderOutputDim");
    return std::make_shared<DecodingInputs>(std::move(prompt), embedDim, maxLength, window);
}

// Stores the prompt in the inputs, then readies the cache in one of three ways: nothing prefilled
// and position 0 open, the prefix stepped through the runtime's session, or the prefill model's
// cache copied in. The same inputs are returned.
DecodingInputs& TextDecoder::prefillDecoderInputs(DecodingInputs& inputs, const std::optional<DecodingOptions>& options) {
    const auto& tokenizer = requireTokenizer();
    const auto prompt = buildDecoderPrompt(tokenizer, isModelMultilingual_, options, inputs.maxSequenceLength());
    inputs.initialPrompt = prompt.tokens;

    // A caller's prompt tokens rule prefilling out even when the options ask for it. Prefill data
    // must be set on the session path too, although that path computes the prefix itself.
    const bool usePrefillModel = options && options->usePrefillCache && prefillData_ && !options->promptTokens;
    if (!usePrefillModel) {
        openPrefilledPositions(inputs, 0);
        return inputs;
    }

    if (const auto decoder = runtime()) {
        prefillThroughSession(inputs, *decoder, prompt.tokens);
        return inputs;
    }
    const auto transcribe = tokenizer.specialTokens().transcribeToken;
    // The task input is 0 for transcription and 1 for any other task token.
    const auto taskInput = FendralCore::multiArrayFrom({prompt.taskToken != transcribe ? 1 : 0}, 1);
    const auto languageInput = FendralCore::multiArrayFrom({prompt.languageToken}, 1);
    const auto cache = prefillKVCache(taskInput, languageInput);
    if (!cache) {
        FendralCore::Logging::error("Unable to prefill cache");
        return inputs;
    }
    inputs.prefillKeyCache = *cache->keyCache;
    inputs.prefillValueCache = *cache->valueCache;

    const auto& sot = prompt.tokens;
    const auto first = std::find(sot.begin(), sot.end(), tokenizer.specialTokens().startOfTranscriptToken);
    // The cache goes in at the index of the start of transcript: 0 when the prompt begins with it,
    // and also 0 when the prompt lacks it.
    const std::int64_t insertion = first == sot.end() ? 0 : first - sot.begin();
    updateKVCache(inputs.keyCache, inputs.prefillKeyCache, inputs.valueCache, inputs.prefillValueCache, insertion);

    // Dimension 3 counts the positions the prefill covers. With 3 of them the cache length becomes
    // 3, and position 3 is the next one written.
    const std::int64_t prefilled = inputs.prefillKeyCache.shape()[3];
    inputs.cacheLength.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(prefilled);
    openPrefilledPositions(inputs, prefilled);
    return inputs;
}

// The prefix the prefill model would compute (start of transcript, then language and task for a
// multilingual model), decoded by the runtime into the inputs' cache against a silent encoder output.
void TextDecoder::prefillThroughSession(DecodingInputs& inputs, const Platform::ML::Whisper::TextDecoderModel& decoder,
                                        std::span<const std::int64_t> prompt) const {
    // A multilingual prompt of 4 tokens gives 3 and an English-only one gives 1. The prompt's own
    // size caps the value, so that the subspans below stay in range.
    const auto prefixLength = std::min<std::size_t>(isModelMultilingual_ ? 3 : 1, prompt.size());
    // This restarts the session, which must happen before the prefix is written from position 0.
    auto& session = sessionOf(inputs, runtime());
    for (std::size_t position = 0; position < prefixLength; ++position) {
        // Tokens go in one at a time and in order, since each position attends to those before it.
        // The following token is already known, so only the cache is asked for.
        session.step(prompt.subspan(position, 1), static_cast<std::int64_t>(position), decoder.silentCrossAttention(),
                     Platform::ML::Whisper::StepRequest::cacheOnly);
    }
    const auto prefilled = static_cast<std::int64_t>(prefixLength);
    inputs.cacheLength.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(prefilled);
    openPrefilledPositions(inputs, prefilled);
}

std::optional<DecodingCache> TextDecoder::prefillKVCache(const MultiArray& task, const MultiArray& language) const {
    // Having no prefill model is an ordinary case and gives nothing, whereas a model that ran but
    // left out half of its cache throws below.
    if (!prefillData_ || !prefillData_->model()) return std::nullopt;
    const auto output = FendralCore::asyncPrediction(*prefillData_->model(), TextDecoderCachePrefillInput(task, language));
    auto key = output.featureValue("key_cache_prefill");
    auto value = output.featureValue("value_cache_prefill");
    if (!key || !value) throw ZovozazOrezi::prefillFailed("Prefill output lacks its key or value cache");
    return DecodingCache{std::move(key), std::move(value), std::nullopt};
}

std::optional<DecoderStepOutput> TextDecoder::predictLogits(const TextDecoderInput& input) const {
    if (!model()) return std::nullopt;
    const auto output = FendralCore::asyncPrediction(*model(), input);
    return DecoderStepOutput{
        output.featureValue("logits"),
        DecodingCache{output.featureValue("key_cache_updates"), output.featureValue("value_cache_updates"),
                      output.featureValue("alignment_heads_weights")},
        output.featureValue(alignmentWeightsByHeadName)};
}

// Gathers the features of all sequences into one batch, so the model is called once rather than
// once per sequence. The results follow the order of the model's outputs.
std::optional<std::vector<DecoderStepOutput>> TextDecoder::predictLogits(std::span<const TextDecoderInput> inputs) const {
    if (!model()) return std::nullopt;
    std::vector<Platform::ML::FeatureMap> batch;
    batch.reserve(inputs.size());
    for (const auto& input : inputs) batch.push_back(input.features());
    const auto outputs = model()->predictions(batch);
    std::vector<DecoderStepOutput> results;
    results.reserve(outputs.size());
    for (const auto& output : outputs) {
        // A name missing from the outputs becomes an empty optional instead of an error, so a
        // model without weights by head can still be used.
        const auto feature = [&](const char* name) -> std::optional<MultiArray> {
            const auto found = output.find(name);
            return found == output.end() ? std::nullopt : std::optional(found->second);
        };
        results.push_back({feature("logits"),
                           DecodingCache{feature("key_cache_updates"), feature("value_cache_updates"),
                                         feature("alignment_heads_weights")},
                           feature(alignmentWeightsByHeadName)});
    }
    return results;
}

LogitsFilterList TextDecoder::createLogitsFilters(const DecodingOptions& options, std::int64_t blankSampleBegin,
                                                  std::int64_t timestampSampleBegin) const {
    const auto& special = requireTokenizer().specialTokens();
    // A copy, so that the filters added below for this window do not pile up in the configured
    // list.
    LogitsFilterList filters = logitsFilters_.value_or(LogitsFilterList{});
    if (options.suppressBlank) filters.push_back(std::make_shared<SuppressBlankFilter>(special, blankSampleBegin));
    // Starts from the control tokens, so they are suppressed even when the options name no tokens.
    std::vector<std::int64_t> suppressed = controlTokens_;
    for (const auto token : options.supressTokens) {
        if (token == DecodingOptions::nonSpeechTokensMarker) {
            suppressed.insert(suppressed.end(), nonSpeechTokens_.begin(), nonSpeechTokens_.end());
        } else if (token < special.specialTokenBegin) {
            // Tokens from specialTokenBegin upwards are dropped from the options' list, so it
            // cannot suppress special tokens; the control tokens above do not pass through this
            // test.
            suppressed.push_back(token);
        }
    }
    std::sort(suppressed.begin(), suppressed.end());
    // unique removes only neighbouring duplicates, hence the sort first: 7, 3, 7 becomes 3, 7, 7
    // and then 3, 7. Overlap is expected, as the options may name a token that the non-speech list
    // also holds.
    suppressed.erase(std::unique(suppressed.begin(), suppressed.end()), suppressed.end());
    if (!suppressed.empty()) filters.push_back(std::make_shared<SuppressTokensFilter>(std::move(suppressed)));
    if (!options.withoutTimestamps) {
        // The limit on the first timestamp is passed as an index in time tokens, and is absent
        // when the options set none or it is out of range.
        filters.push_back(std::make_shared<TimestampRulesFilter>(
            special, timestampSampleBegin, timestampIndex(options.maxInitialTimestamp), isModelMultilingual_));
    }
    return filters;
}

// Built on the first call and then shared, under the lock because several decodings may ask at
// once. `logitsDim` counts only on the call that builds the filter; later calls get the kept one
// until unloadModel drops it.
std::shared_ptr<LanguageLogitsFilter> TextDecoder::languageFilter(std::int64_t logitsDim) {
    std::lock_guard lock(languageFilterMutex_);
    if (!languageLogitsFilter_) {
        const auto& languageTokens = requireTokenizer().allLanguageTokens();
        languageLogitsFilter_ = std::make_shared<LanguageLogitsFilter>(
            std::set<std::int64_t>(languageTokens.begin(), languageTokens.end()), logitsDim, 0);
    }
    return languageLogitsFilter_;
}

DecodingResult TextDecoder::decodeText(const MultiArray& encoderOutput, DecodingInputs& inputs, TokenSampling& sampler,
                                       const DecodingOptions& options, const DecodingCallback& callback) {
    DecodingLoop loop({*this, earlyStopActor_, progressExecutor_}, encoderOutput, inputs, sampler, options, callback);
    return loop.run();
}

DecodingResult TextDecoder::decodeText(const MultiArray& encoderOutput, DecodingInputs& inputs, SequenceSearch& search,
                                       const DecodingOptions& options, const DecodingCallback& callback) {
    // Runs before the sampler and the loop are built, against the model's own logits size.
    options.checkSearchSettings(logitsSize());
    // The prompt's positions are one sequence, forced as the greedy loop forces them.
    GreedyTokenSampler promptSampler(Float16(0), requireTokenizer().specialTokens().endToken, options);
    // Passing the search is what sets this loop apart from the other overload. The prompt sampler
    // is declared first and so is destroyed after the loop that was given it.
    DecodingLoop loop({*this, earlyStopActor_, progressExecutor_}, encoderOutput, inputs, promptSampler, options,
                      callback, &search);
    return loop.run();
}

void TextDecoder::unloadModel() {
    // The qualified name runs the base class's version; a plain call would recurse into this
    // method.
    LoadableModel::unloadModel();
    prefillData_.reset();
    std::lock_guard lock(languageFilterMutex_);
    // The filter was built for the unloaded model's logits size, and the next model may have
    // another. A decoding that already holds the filter keeps it alive through its own pointer.
    languageLogitsFilter_.reset();
}

}  // namespace Sablon
