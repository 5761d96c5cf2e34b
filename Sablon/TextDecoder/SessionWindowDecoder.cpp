/*
 * Decodes one window through a runtime session that lives in the decoding inputs. Construction
 * computes the cross-attention for the encoder output and restarts the session; step and probe
 * then run it and pass its flat batch output to row, which cuts out one sequence's logits and
 * alignment weights. The arrays that receive them are kept between calls and refilled each time.
 * The inputs own the session, so they must outlive this decoder and keep that session while it is
 * in use.
 */
#include "Sablon/TextDecoder/SessionWindowDecoder.hpp"

#include "Platform/ML/Primitives/HalfConversion.hpp"

namespace Sablon {

using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayDataType;
using Platform::ML::Whisper::DecoderSession;
using Platform::ML::Whisper::SessionStepOutput;
using Platform::ML::Whisper::StepRequest;

namespace {

// The array is made on the first call and filled over its whole length on every call, so its
// uninitialised contents are not read. Once it exists `shape` is ignored, and `values` must hold
// at least count() elements.
void narrowInto(std::optional<MultiArray>& array, MultiArray::Shape shape, std::span<const float> values) {
    if (!array) array.emplace(std::move(shape), MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    Platform::ML::Primitives::narrow(values.data(), array->mutableDataPointer<Float16>(), array->count());
}

}  // namespace

DecoderSession& sessionOf(DecodingInputs& inputs,
                          const std::shared_ptr<const Platform::ML::Whisper::TextDecoderModel>& decoder) {
    // A session is tied to the cache arrays it was made with. If the inputs have since been given
    // another key cache, the old session would write to the wrong storage, so a new one replaces
    // it.
    if (!inputs.session || !inputs.session->keys(0).sharesStorageWith(inputs.keyCache)) {
        inputs.session = std::make_shared<DecoderSession>(decoder, inputs.keyCache, inputs.valueCache);
    }
    inputs.session->restart();
    return *inputs.session;
}

// Members initialise in the order of their declaration, so decoder_ has taken over the moved
// pointer before cross_ and session_ use it; the parameter itself is empty by then.
SessionWindowDecoder::SessionWindowDecoder(std::shared_ptr<const Platform::ML::Whisper::TextDecoderModel> decoder,
                                           const MultiArray& encoderOutput, DecodingInputs& inputs)
    : decoder_(std::move(decoder)), cross_(decoder_->crossAttention(encoderOutput)), session_(sessionOf(inputs, decoder_)) {}

DecodedRow SessionWindowDecoder::row(const SessionStepOutput& output, std::int64_t r) {
    const auto& geometry = decoder_->geometry();
    const auto vocabulary = geometry.vocabSize;
    const auto frames = geometry.maxSourcePositions;
    while (std::ssize(rows_) <= r) {
        rows_.push_back({MultiArray({1, 1, vocabulary}, MultiArrayDataType::float32, MultiArray::Contents::uninitialised),
                         std::nullopt, std::nullopt});
    }
    // Taken after the loop, since push_back may move the rows and leave an earlier reference
    // dangling.
    auto& decoded = rows_[static_cast<std::size_t>(r)];
    const auto logits = output.logits.subspan(static_cast<std::size_t>(r * vocabulary), static_cast<std::size_t>(vocabulary));
    std::copy(logits.begin(), logits.end(), decoded.logits.mutableDataPointer<float>());
    if (!output.alignment.empty()) {
        const auto heads = static_cast<std::int64_t>(decoder_->alignmentHeads().size());
        narrowInto(decoded.alignment, {1, frames},
                   output.alignment.subspan(static_cast<std::size_t>(r * frames), static_cast<std::size_t>(frames)));
        // The batch output is flat, row after row: with 6 heads and 1500 frames, row 1 starts at 1
        // · 6 · 1500 = 9000 here and at 1500 in the mean weights above.
        narrowInto(decoded.headAlignment, {heads, frames},
                   output.headAlignment.subspan(static_cast<std::size_t>(r * heads * frames),
                                                static_cast<std::size_t>(heads * frames)));
    }
    return decoded;
}

std::vector<DecodedRow> SessionWindowDecoder::step(std::span<const std::int64_t> tokens, std::int64_t position) {
    const auto output = session_.step(tokens, position, *cross_, StepRequest::logitsAndAlignment);
    std::vector<DecodedRow> rows;
    rows.reserve(tokens.size());
    // Token r belongs to sequence r, so the results keep the order of `tokens`.
    for (std::size_t r = 0; r < tokens.size(); ++r) rows.push_back(row(output, static_cast<std::int64_t>(r)));
    return rows;
}

DecodedRow SessionWindowDecoder::probe(std::int64_t token, std::int64_t position) {
    return row(session_.probe(token, position, *cross_), 0);
}

void SessionWindowDecoder::reorder(std::span<const std::int64_t> parents, std::int64_t filledPositions) {
    session_.reorder(parents, filledPositions);
}

}  // namespace Sablon
