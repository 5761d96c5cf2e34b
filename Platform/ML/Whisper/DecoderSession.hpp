#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Platform/ML/Whisper/DecoderStep.hpp"

namespace Platform::ML::Whisper {

class TextDecoderModel;

// What a session's step gives, read from its own scratch: valid until the session's next step.
struct SessionStepOutput {
    std::span<const float> logits;         // rows × vocabulary, single precision
    std::span<const float> alignment;      // rows × encoder positions: the alignment heads' mean, or empty
    std::span<const float> headAlignment;  // rows × heads × encoder positions, or empty
};

// What a step computes besides each row's key and value.
enum class StepRequest { logits, logitsAndAlignment, cacheOnly };

// The decoder's state for the sequences of one window, row by row: each row's key/value cache of every
// layer ([1, layers·d, 1, capacity] float16, channel c of position i at c · capacity + i), with room for
// the model's whole text context. A step feeds row r its token at one position, writes its key and value
// there and attends to the row's positions up to it. Rows are forked and reordered by mapping them onto
// cache slots: a row that continues its parent keeps the parent's slot, and only a parent's second and
// later children copy the positions filled so far. One session serves one thread at a time.
class DecoderSession {
public:
    // Row 0's cache is `keys` and `values` (shared, not copied) when they are given.
    explicit DecoderSession(std::shared_ptr<const TextDecoderModel> decoder);
    DecoderSession(std::shared_ptr<const TextDecoderModel> decoder, MultiArray keys, MultiArray values);

    const WhisperGeometry& geometry() const;
    std::int64_t capacity() const { return capacity_; }
    std::int64_t rows() const { return static_cast<std::int64_t>(slotOfRow_.size()); }
    const MultiArray& keys(std::int64_t row) const;
    const MultiArray& values(std::int64_t row) const;

    // One row again, on the first cache (the caller's, when one was given), as it is.
    void restart();
    // Row i afterwards continues row parents[i] as it was; positions below `filledPositions` are what a
    // row shares with its parent. Throws std::out_of_range for a parent that is not a row.
    void reorder(std::span<const std::int64_t> parents, std::int64_t filledPositions);

    // Row r (r < tokens.size() ≤ rows()) fed tokens[r] at `position`. Throws std::out_of_range for a
    // position outside the cache or a token outside the vocabulary.
    SessionStepOutput step(std::span<const std::int64_t> tokens, std::int64_t position,
                           const CrossAttentionCache& cross, StepRequest request = StepRequest::logits);
    // Row 0 fed `token` at `position`, attending to the positions before it, its cache left unchanged:
    // what the model predicts there without committing to it.
    SessionStepOutput probe(std::int64_t token, std::int64_t position, const CrossAttentionCache& cross);

private:
    struct Slot {
        MultiArray keys, values;
    };

    Slot newSlot() const;
    SessionStepOutput run(std::span<const std::int64_t> tokens, std::int64_t position,
                          const CrossAttentionCache& cross, StepRequest request, bool commits);
    void copyFilled(const Slot& from, Slot& to, std::int64_t filledPositions) const;

    std::shared_ptr<const TextDecoderModel> decoder_;
    std::int64_t capacity_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::size_t> slotOfRow_;
    std::vector<std::int32_t> update_;
    std::vector<Float16> padding_;
    std::vector<Float16> discarded_;  // where a probe's key and value go, one after the other
    DecoderWorkspace workspace_;
};

}  // namespace Platform::ML::Whisper
