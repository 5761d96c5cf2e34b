#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FendralCore/EarlyStop/EarlyStopActor.hpp"
#include "Sablon/LogitsFilters/LanguageLogitsFilter.hpp"
#include "Sablon/LogitsFilters/LogitsFiltering.hpp"
#include "Sablon/Models/LoadableModel.hpp"
#include "Sablon/Models/TextDecoderFeatures.hpp"
#include "Sablon/TextDecoder/DecodingCache.hpp"
#include "Sablon/TextDecoder/ProgressExecutor.hpp"
#include "Sablon/TextDecoder/TextDecoderContextPrefill.hpp"
#include "Sablon/TextDecoder/TextDecoding.hpp"

namespace Platform::ML::Whisper {
class TextDecoderModel;
}

namespace Sablon {

class WindowDecoder;

// What one decoder call gives; both parts absent when the model returned nothing.
struct DecoderStepOutput {
    std::optional<Platform::ML::MultiArray> logits;
    std::optional<DecodingCache> cache;
    // [alignment heads, W]: each head's weights, where the model gives them.
    std::optional<Platform::ML::MultiArray> alignmentWeightsByHead{};
};

using LogitsFilterList = std::vector<std::shared_ptr<LogitsFiltering>>;

// The Whisper text decoder over the decoder model and, when present, the prefill model. The built-in
// runtime's decoder is driven through typed sessions (single-precision logits, the model's whole text
// context); a caller's own model through the model interface's features. One decoder serves several
// decodings at once; each keys its early-stop flag by its own window.
class TextDecoder final : public TextDecoding, public LoadableModel {
public:
    TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    ~TextDecoder() override;

    std::shared_ptr<const WhisperTokenizer> tokenizer() const override { return tokenizer_; }
    // Also works out, once, the tokens that `nonSpeechTokensMarker` in the options stands for.
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) override;
    bool isModelMultilingual() const override { return isModelMultilingual_; }
    void setIsModelMultilingual(bool multilingual) override { isModelMultilingual_ = multilingual; }
    const std::shared_ptr<TextDecoderContextPrefill>& prefillData() const { return prefillData_; }
    void setPrefillData(std::shared_ptr<TextDecoderContextPrefill> prefill) { prefillData_ = std::move(prefill); }
    // Extra filters from the engine configuration; they run before the built-in ones.
    const std::optional<LogitsFilterList>& logitsFilters() const { return logitsFilters_; }
    void setLogitsFilters(std::optional<LogitsFilterList> filters) { logitsFilters_ = std::move(filters); }

    // The built-in runtime's decoder behind the model, which the engine drives through typed sessions;
    // empty without a model and for a caller's own model.
    std::shared_ptr<const Platform::ML::Whisper::TextDecoderModel> runtime() const;
    // The decoder calls of one window for up to `rows` sequences: the runtime's session where there
    // is one, else the model interface's features.
    std::unique_ptr<WindowDecoder> windowDecoder(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                                                 std::int64_t rows = 1) const;

    // Dimensions from the runtime's geometry (the cache holds the model's whole text context), else
    // read from the decoder model's description; nothing without a model.
    std::optional<std::int64_t> kvCacheEmbedDim() const;
    std::optional<std::int64_t> kvCacheMaxSequenceLength() const;
    std::optional<std::int64_t> windowSize() const;
    std::optional<std::int64_t> embedSize() const;
    std::optional<std::int64_t> logitsSize() const;
    bool supportsWordTimestamps() const override;

    std::shared_ptr<DecodingInputs> prepareDecoderInputs(std::vector<std::int64_t> prompt) override;
    DecodingInputs& prefillDecoderInputs(DecodingInputs& inputs, const std::optional<DecodingOptions>& options) override;

    // The prefill model's cache for the task (0 transcribe, 1 translate) and language token, both
    // int32 [1]; nothing without a prefill model.
    std::optional<DecodingCache> prefillKVCache(const Platform::ML::MultiArray& task,
                                                const Platform::ML::MultiArray& language) const;
    // One decoder call; nothing without a decoder model.
    std::optional<DecoderStepOutput> predictLogits(const TextDecoderInput& input) const;
    // One decoder call for several sequences at one position, one output each; nothing without a model.
    std::optional<std::vector<DecoderStepOutput>> predictLogits(std::span<const TextDecoderInput> inputs) const;

    // The configured filters, then blank suppression at the step whose token list is `blankSampleBegin`
    // long, token suppression and the timestamp rules as the options ask. The suppressed tokens are the
    // options' text tokens, the non-speech tokens where they hold the marker, and always the control
    // tokens that never belong in a transcript (task, start and no-speech tokens). The timestamp rules
    // count the tokens from `timestampSampleBegin` as sampled.
    LogitsFilterList createLogitsFilters(const DecodingOptions& options, std::int64_t blankSampleBegin,
                                         std::int64_t timestampSampleBegin) const;

    DecodingResult decodeText(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                              TokenSampling& sampler, const DecodingOptions& options,
                              const DecodingCallback& callback = {}) override;
    DecodingResult decodeText(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                              SequenceSearch& search, const DecodingOptions& options,
                              const DecodingCallback& callback = {}) override;
    DecodingResult detectLanguage(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                                  TokenSampling& sampler, const DecodingOptions& options,
                                  Platform::ML::Float16 temperature) override;
    std::optional<HeadAlignmentWeights> forcedAlignmentWeights(const Platform::ML::MultiArray& encoderOutput,
                                                               std::span<const std::int64_t> tokens) override;

    // Drops the decoder model, the prefill model and the kept language filter.
    void unloadModel() override;

private:
    const WhisperTokenizer& requireTokenizer() const;
    void prefillThroughSession(DecodingInputs& inputs, const Platform::ML::Whisper::TextDecoderModel& decoder,
                               std::span<const std::int64_t> prompt) const;
    std::shared_ptr<LanguageLogitsFilter> languageFilter(std::int64_t logitsDim);

    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    std::vector<std::int64_t> nonSpeechTokens_;
    std::vector<std::int64_t> controlTokens_;
    std::shared_ptr<TextDecoderContextPrefill> prefillData_;
    bool isModelMultilingual_ = false;
    std::optional<LogitsFilterList> logitsFilters_;
    std::shared_ptr<FendralCore::EarlyStopActor> earlyStopActor_;
    std::mutex languageFilterMutex_;
    std::shared_ptr<LanguageLogitsFilter> languageLogitsFilter_;
    // Last member: destroyed first, so no callback runs against a decoder being torn down.
    ProgressExecutor progressExecutor_;
};

}  // namespace Sablon
