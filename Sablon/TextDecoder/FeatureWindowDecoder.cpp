/*
 * Runs a decoder model one position at a time for a batch of rows and keeps each row's key and
 * value cache up to date between calls. A step feeds one token per row, then writes the returned
 * key and value slices into that row's cache at the position. Until the first reorder, the
 * decoding inputs' own cache serves the single row; from then on, a separate set of cache rows
 * does, and a row map says which one each batch row uses. A probe asks for logits at a position
 * without storing anything.
 */
#include "Sablon/TextDecoder/FeatureWindowDecoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/MultiArray/MultiArrayCreation.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Sablon/TextDecoder/CacheSliceInsertion.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"

namespace Sablon {

using FendralCore::ZovozazOrezi;
using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayDataType;

namespace {

// Takes the output by value because its alignment weights are moved out; anything else needed from
// its cache must be read before this call.
DecodedRow widened(DecoderStepOutput output) {
    if (!output.logits) throw ZovozazOrezi::decodingLogitsFailed("Unable to decode logits");
    const auto& halves = *output.logits;
    MultiArray logits(halves.shape(), MultiArrayDataType::float32, MultiArray::Contents::uninitialised);
    Platform::ML::Primitives::widen(halves.dataPointer<Float16>(), logits.mutableDataPointer<float>(), halves.count());
    DecodedRow row{std::move(logits), std::nullopt, std::move(output.alignmentWeightsByHead)};
    if (output.cache) row.alignment = std::move(output.cache->alignmentWeights);
    return row;
}

MultiArray tokenArray(std::int64_t token) { return FendralCore::multiArrayFrom({static_cast<std::int32_t>(token)}, 1); }

MultiArray positionArray(std::int64_t position) {
    return FendralCore::multiArrayFrom({static_cast<std::int32_t>(position)}, 1);
}

}  // namespace

FeatureWindowDecoder::FeatureWindowDecoder(const TextDecoder& decoder, const MultiArray& encoderOutput,
                                           DecodingInputs& inputs, std::int64_t rows)
    : decoder_(decoder), encoderOutput_(encoderOutput), inputs_(inputs), rowCapacity_(std::max<std::int64_t>(rows, 1)) {}

std::vector<DecodedRow> FeatureWindowDecoder::step(std::span<const std::int64_t> tokens, std::int64_t position) {
    const auto cacheLength = positionArray(position);
    std::vector<TextDecoderInput> batch;
    batch.reserve(tokens.size());
    for (std::size_t r = 0; r < tokens.size(); ++r) {
        const auto row = rows_[r];
        batch.emplace_back(tokenArray(tokens[r]), cacheLength,
                           cacheRows_ ? cacheRows_->keys(row) : inputs_.keyCache,
                           cacheRows_ ? cacheRows_->values(row) : inputs_.valueCache, inputs_.kvCacheUpdateMask,
                           encoderOutput_, inputs_.decoderKeyPaddingMask);
    }
    auto outputs = decoder_.predictLogits(batch);
    // One output per token is required, since outputs are matched to rows by index below.
    if (!outputs || outputs->size() != tokens.size()) throw ZovozazOrezi::decodingLogitsFailed("Unable to decode logits");
    std::vector<DecodedRow> rows;
    rows.reserve(outputs->size());
    for (std::size_t r = 0; r < outputs->size(); ++r) {
        auto& output = (*outputs)[r];
        if (!output.logits) throw ZovozazOrezi::decodingLogitsFailed("Unable to decode logits");
        if (!output.cache || !output.cache->keyCache || !output.cache->valueCache) {
            throw ZovozazOrezi::decodingLogitsFailed("Invalid model output");
        }
        auto& keys = cacheRows_ ? cacheRows_->keys(rows_[r]) : inputs_.keyCache;
        auto& values = cacheRows_ ? cacheRows_->values(rows_[r]) : inputs_.valueCache;
        // Has to come before the move in the next line, which gives the output away.
        updateKVCache(keys, *output.cache->keyCache, values, *output.cache->valueCache, position);
        rows.push_back(widened(std::move(output)));
    }
    return rows;
}

DecodedRow FeatureWindowDecoder::probe(std::int64_t token, std::int64_t position) {
    const std::int64_t length = inputs_.maxSequenceLength();
    MultiArray update({1, length}, MultiArrayDataType::int32);
    MultiArray padding({1, length}, MultiArrayDataType::float16);
    update.setValueAt(position, 1);
    // The probe builds its own masks, so the shared ones stay as they were. With position 3 and
    // length 8, slots 0 to 3 are attendable and 4 to 7 are masked.
    for (std::int64_t index = 0; index < length; ++index) padding.setValueAt(index, index <= position ? attendable : masked);
    auto output = decoder_.predictLogits(TextDecoderInput(tokenArray(token), positionArray(position), inputs_.keyCache,
                                                          inputs_.valueCache, update, encoderOutput_, padding));
    if (!output) throw ZovozazOrezi::decodingLogitsFailed("Unable to decode logits");
    return widened(std::move(*output));
}

// Entry i of the parents names the current batch row that new row i continues, so a parent may
// repeat or be dropped. The number of parents becomes the batch width of the following steps.
void FeatureWindowDecoder::reorder(std::span<const std::int64_t> parents, std::int64_t filledPositions) {
    if (static_cast<std::int64_t>(parents.size()) > rowCapacity_) {
        throw std::out_of_range("FeatureWindowDecoder: " + std::to_string(parents.size()) + " rows for " +
                                std::to_string(rowCapacity_));
    }
    if (!cacheRows_) cacheRows_.emplace(inputs_, rowCapacity_);
    std::vector<std::int64_t> parentRows;
    parentRows.reserve(parents.size());
    // Parents are batch indexes, while the cache wants its own row numbers: with a row map of {2,
    // 0}, parents {1, 1} become cache rows {0, 0}. A parent outside the current batch throws.
    for (const auto parent : parents) parentRows.push_back(rows_.at(static_cast<std::size_t>(parent)));
    rows_ = cacheRows_->assign(parentRows, filledPositions);
}

}  // namespace Sablon
