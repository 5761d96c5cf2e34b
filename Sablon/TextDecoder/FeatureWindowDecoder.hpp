#pragma once

#include <optional>
#include <vector>

#include "Sablon/TextDecoder/CacheRows.hpp"
#include "Sablon/TextDecoder/DecodingInputs.hpp"
#include "Sablon/TextDecoder/WindowDecoder.hpp"

namespace Sablon {

class TextDecoder;

// A window decoded through the model interface's features, for a caller's own decoder model: each call
// takes the decoding inputs' masks and a row's cache, and each step's key and value are copied into the
// row's cache at the position. The model's half-precision logits are widened.
class FeatureWindowDecoder final : public WindowDecoder {
public:
    // Up to `rows` rows, the first on the inputs' own cache.
    FeatureWindowDecoder(const TextDecoder& decoder, const Platform::ML::MultiArray& encoderOutput,
                         DecodingInputs& inputs, std::int64_t rows = 1);

    std::vector<DecodedRow> step(std::span<const std::int64_t> tokens, std::int64_t position) override;
    DecodedRow probe(std::int64_t token, std::int64_t position) override;
    void reorder(std::span<const std::int64_t> parents, std::int64_t filledPositions) override;

private:
    const TextDecoder& decoder_;
    const Platform::ML::MultiArray& encoderOutput_;
    DecodingInputs& inputs_;
    std::int64_t rowCapacity_;
    std::optional<CacheRows> cacheRows_;
    std::vector<std::int64_t> rows_{0};
};

}  // namespace Sablon
