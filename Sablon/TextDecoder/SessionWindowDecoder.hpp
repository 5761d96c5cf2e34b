#pragma once

#include <memory>
#include <vector>

#include "Platform/ML/Whisper/DecoderSession.hpp"
#include "Platform/ML/Whisper/TextDecoderModel.hpp"
#include "Sablon/TextDecoder/DecodingInputs.hpp"
#include "Sablon/TextDecoder/WindowDecoder.hpp"

namespace Sablon {

// A window decoded through the built-in runtime's session: the decoding inputs' cache is row 0's, the
// logits stay in single precision, and the cross-attention keys and values are those of the window's
// encoder output.
class SessionWindowDecoder final : public WindowDecoder {
public:
    // The inputs' session (made when they have none yet) restarts at one row on their own cache.
    SessionWindowDecoder(std::shared_ptr<const Platform::ML::Whisper::TextDecoderModel> decoder,
                         const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs);

    std::vector<DecodedRow> step(std::span<const std::int64_t> tokens, std::int64_t position) override;
    DecodedRow probe(std::int64_t token, std::int64_t position) override;
    void reorder(std::span<const std::int64_t> parents, std::int64_t filledPositions) override;

private:
    // Row r's outputs in arrays kept from call to call: fresh arrays of a vocabulary's logits at every
    // step cost page faults that showed as a tenth of a greedy step.
    DecodedRow row(const Platform::ML::Whisper::SessionStepOutput& output, std::int64_t r);

    std::shared_ptr<const Platform::ML::Whisper::TextDecoderModel> decoder_;
    std::shared_ptr<const Platform::ML::Whisper::CrossAttentionCache> cross_;
    Platform::ML::Whisper::DecoderSession& session_;
    std::vector<DecodedRow> rows_;
};

// The inputs' session on their own cache, made when they have none: what the prompt prefill writes
// through.
Platform::ML::Whisper::DecoderSession& sessionOf(
    DecodingInputs& inputs, const std::shared_ptr<const Platform::ML::Whisper::TextDecoderModel>& decoder);

}  // namespace Sablon
