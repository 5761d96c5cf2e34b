#include <algorithm>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/ML/Float16.hpp"
#include "Sablon/TextDecoder/CacheSliceInsertion.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"

namespace Sablon {

std::optional<HeadAlignmentWeights> TextDecoder::forcedAlignmentWeights(const Platform::ML::MultiArray& encoderOutput,
                                                                        std::span<const std::int64_t> tokens) {
    if (tokens.empty()) return std::nullopt;
    const auto inputs = prepareDecoderInputs({tokens.front()});
    const auto positions = std::min<std::int64_t>(static_cast<std::int64_t>(tokens.size()), inputs->maxSequenceLength());
    HeadAlignmentWeights result;
    for (std::int64_t position = 0; position < positions; ++position) {
        inputs->inputIds.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(tokens[position]);
        inputs->cacheLength.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(position);
        const auto output = predictLogits(TextDecoderInput(inputs->inputIds, inputs->cacheLength, inputs->keyCache,
                                                           inputs->valueCache, inputs->kvCacheUpdateMask,
                                                           encoderOutput, inputs->decoderKeyPaddingMask));
        if (!output || !output->alignmentWeightsByHead) return std::nullopt;
        const auto& byHead = *output->alignmentWeightsByHead;
        if (byHead.shape().size() != 2) {
            throw FendralCore::ZovozazOrezi::segmentingFailed("Invalid shape in alignmentWeights");
        }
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
        if (position + 1 == positions) break;
        if (!output->cache || !output->cache->keyCache || !output->cache->valueCache) {
            throw FendralCore::ZovozazOrezi::decodingLogitsFailed("Invalid model output");
        }
        updateKVCache(inputs->keyCache, *output->cache->keyCache, inputs->valueCache, *output->cache->valueCache,
                      position);
        inputs->advanceMasks(position);
    }
    return result;
}

}  // namespace Sablon
