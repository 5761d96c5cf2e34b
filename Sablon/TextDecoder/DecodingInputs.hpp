#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML::Whisper {
class DecoderSession;
}

namespace Sablon {

// The state carried between decoder calls for one transcription run: the token and position of the
// next call, the key/value cache, the alignment rows and the two masks. With L the cache length, E the
// cache width and W the encoder window:
//   inputIds, cacheLength  int32 [1]
//   keyCache, valueCache, prefillKeyCache, prefillValueCache  float16 [1, E, 1, L]
//   alignmentWeights  float16 [L, W]; row p + 1 holds the weights of the token decoded at position p
//   kvCacheUpdateMask  int32 [1, L]; 1 at the position the next call writes
//   decoderKeyPaddingMask  float16 [1, L]; 0 where the decoder may attend, −10000 elsewhere
// If the next call is at position p, the update mask is one-hot at p, the padding mask is open at
// every position ≤ p, and the caches hold valid entries below p. Shared by prefill, decoding loop and
// transcribe task, one decoding at a time.
class DecodingInputs {
public:
    // Allocates the arrays in their initial state (next call at position 0). Throws
    // MLMultiArrayCreationError when an array cannot be created.
    DecodingInputs(std::vector<std::int64_t> initialPrompt, std::int64_t kvCacheEmbedDim,
                   std::int64_t kvCacheMaxSequenceLength, std::int64_t windowSize);

    // Back to the state right after the prefill of `prefilledCacheSize` positions: the masks over the
    // first `maxTokenContext` positions are rewritten, the caches are left (positions at or beyond the
    // prefilled size are overwritten before they are unmasked). Throws std::out_of_range unless
    // prefilledCacheSize < maxTokenContext ≤ the cache length.
    void reset(std::int64_t prefilledCacheSize, std::int64_t maxTokenContext);

    // After a decoder call at `position`: the next position becomes attendable and is the one written.
    // Throws std::out_of_range for a position outside the cache.
    void advanceMasks(std::int64_t position);

    std::int64_t maxSequenceLength() const { return kvCacheUpdateMask.shape()[1]; }

    std::vector<std::int64_t> initialPrompt;
    Platform::ML::MultiArray inputIds;
    Platform::ML::MultiArray cacheLength;
    Platform::ML::MultiArray keyCache;
    Platform::ML::MultiArray valueCache;
    Platform::ML::MultiArray alignmentWeights;
    Platform::ML::MultiArray kvCacheUpdateMask;
    Platform::ML::MultiArray decoderKeyPaddingMask;
    Platform::ML::MultiArray prefillKeyCache;
    Platform::ML::MultiArray prefillValueCache;
    // Caches of the sequences a search decodes beside the first (whose cache is keyCache and
    // valueCache), allocated when a search first needs them and kept for the run.
    std::vector<Platform::ML::MultiArray> searchKeyCaches;
    std::vector<Platform::ML::MultiArray> searchValueCaches;
    // With the built-in runtime: its session over these caches (row 0 is keyCache and valueCache), kept
    // for the run so that a search's further rows are allocated once.
    std::shared_ptr<Platform::ML::Whisper::DecoderSession> session;
};

// Padding-mask values.
inline constexpr float attendable = 0.0f;
inline constexpr float masked = -10000.0f;

}  // namespace Sablon
