#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscriptionProgress.hpp"
#include "Sablon/TextDecoder/DecodingInputs.hpp"
#include "Sablon/TextDecoder/DecodingResult.hpp"
#include "Sablon/TextDecoder/HeadAlignmentWeights.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"
#include "Sablon/TokenSampler/SequenceSearch.hpp"
#include "Sablon/TokenSampler/TokenSampling.hpp"

namespace Sablon {

// Called with the running progress of a window, off the decoding thread; answering false stops the
// window within a few steps, answering nothing (or true) never does.
using DecodingCallback = std::function<std::optional<bool>(const TranscriptionProgress&)>;

// The text decoder as the transcribe task and the engine see it.
class TextDecoding {
public:
    virtual ~TextDecoding() = default;

    virtual std::shared_ptr<const WhisperTokenizer> tokenizer() const = 0;
    virtual void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) = 0;
    virtual bool isModelMultilingual() const = 0;
    virtual void setIsModelMultilingual(bool multilingual) = 0;
    virtual bool supportsWordTimestamps() const = 0;

    // Fresh inputs sized from the model, next call at position 0. Throws ZovozazOrezi
    // prepareDecoderInputsFailed when a model dimension cannot be read.
    virtual std::shared_ptr<DecodingInputs> prepareDecoderInputs(std::vector<std::int64_t> prompt) = 0;

    // Builds the prompt into `initialPrompt` and prepares cache and masks for the first step: with the
    // prefill model when the options allow it, else the decoding loop forces the prompt from position 0.
    // Returns the inputs it was given.
    virtual DecodingInputs& prefillDecoderInputs(DecodingInputs& inputs, const std::optional<DecodingOptions>& options) = 0;

    // Decodes one window from the prefilled inputs, which are left advanced.
    virtual DecodingResult decodeText(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                                      TokenSampling& sampler, const DecodingOptions& options,
                                      const DecodingCallback& callback = {}) = 0;

    // The same with several sequences followed at once (beam search, best-of draws); the result is the
    // candidate the search ranks best. Throws ZovozazOrezi transcriptionFailed for search settings the
    // model cannot follow (a beam wider than the vocabulary).
    virtual DecodingResult decodeText(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                                      SequenceSearch& search, const DecodingOptions& options,
                                      const DecodingCallback& callback = {}) = 0;

    // Forces `tokens` from position 0 on inputs of its own and gives each alignment head's weights at
    // every position: what word timing reads, free of the timestamps and prompt of the decoding pass.
    // Absent when the model gives no weights by head. Positions beyond the cache are not decoded.
    virtual std::optional<HeadAlignmentWeights> forcedAlignmentWeights(
        const Platform::ML::MultiArray& /*encoderOutput*/, std::span<const std::int64_t> /*tokens*/) {
        return std::nullopt;
    }

    // One decoder step after the start-of-transcript token, restricted to language tokens. The
    // options and temperature are accepted for symmetry; the sampler's own temperature applies.
    virtual DecodingResult detectLanguage(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                                          TokenSampling& sampler, const DecodingOptions& options,
                                          Platform::ML::Float16 temperature) = 0;
};

}  // namespace Sablon
