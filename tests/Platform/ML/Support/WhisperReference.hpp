#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace Platform::ML::Testing {

// A plain double-precision Whisper forward pass over whole sequences, written independently of the
// runtime (no cache, no masks, no BLAS) to check it against. Reads the weights of a model directory.
class WhisperReference {
public:
    using Matrix = std::vector<std::vector<double>>;  // rows of values

    struct Layout {
        int layers = 2;
        int heads = 2;
    };

    // mel: bins × 3000. Returns 1500 × d.
    static Matrix encode(const std::filesystem::path& encoderDirectory, Layout layout, const Matrix& mel);

    struct DecoderPass {
        Matrix logits;                    // position × vocabulary
        std::vector<Matrix> keys, values;  // layer → position × d
        Matrix alignment;                 // position × 1500: mean cross-attention of the alignment heads
    };
    // encoderOutput: 1500 × d. Decodes all tokens at once with a causal mask.
    static DecoderPass decode(const std::filesystem::path& decoderDirectory, Layout layout,
                              const std::vector<std::int64_t>& tokens,
                              const Matrix& encoderOutput, const std::vector<std::pair<int, int>>& alignmentHeads);
};

}  // namespace Platform::ML::Testing
