/*
 * Feeds a known token sequence through the decoder, one token per step, and gathers each step's
 * per-head alignment weights into one block of heads by tokens by frames. The logits are ignored,
 * as the next token is already given.
 */
#include <algorithm>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/ML/Float16.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/TextDecoder/WindowDecoder.hpp"

namespace Sablon {

std::optional<HeadAlignmentWeights> TextDecoder::forcedAlignmentWeights(const Platform::ML::MultiArray& encoderOutput,
                                                                        std::span<const std::int64_t> tokens) {
    if (tokens.empty()) return std::nullopt;
    const auto inputs = prepareDecoderInputs({tokens.front()});
    // Tokens beyond the decoder's maximum sequence length are dropped, and the result's token
    // count shrinks to match.
    const auto positions = std::min<std::int64_t>(static_cast<std::int64_t>(tokens.size()), inputs->maxSequenceLength());
    const auto window = windowDecoder(encoderOutput, *inputs);
    HeadAlignmentWeights result;
    for (std::int64_t position = 0; position < positions; ++position) {
        const auto output = window->step(tokens.subspan(static_cast<std::size_t>(position), 1), position).front();
        if (!output.headAlignment) return std::nullopt;
        const auto& byHead = *output.headAlignment;
        if (byHead.shape().size() != 2) {
            throw FendralCore::ZovozazOrezi::segmentingFailed("Invalid shape in alignmentWeights");
        }
        // The first step's shape fixes the layout: 2 heads and 4 frames over 3 tokens give 24
        // floats.
        if (position == 0) {
            result.heads = byHead.shape()[0];
            result.tokens = positions;
            result.frames = byHead.shape()[1];
            result.weights.assign(static_cast<std::size_t>(result.heads * result.tokens * result.frames), 0.0f);
        }
        const auto values = byHead.values<Platform::ML::Float16>();
        for (std::int64_t head = 0; head < result.heads; ++head) {
            const auto source = values.subspan(static_cast<std::size_t>(head * result.frames),
                                               static_cast<std::size_t>(result.frames));
            std::copy(source.begin(), source.end(), result.row(head, position).begin());
        }
        // Done after the step, so that the next one can attend to this position.
        inputs->advanceMasks(position);
    }
    return result;
}

}  // namespace Sablon
