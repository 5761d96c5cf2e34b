/*
 * Runs a text decoder one position at a time over a set of rows, holding the key/value caches that
 * carry the text so far. A row is only an entry in slotOfRow_ naming the slot that holds its
 * cache, so reordering rows mostly rewrites that mapping. Both step and probe go through run,
 * which points every sequence at its slot, marks the position in the shared update mask and
 * decodes into the one workspace. Positions must be fed in order from the start of the text,
 * because a step reads what earlier steps wrote below its position.
 */
#include "Platform/ML/Whisper/DecoderSession.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/ML/Whisper/TextDecoderModel.hpp"

namespace Platform::ML::Whisper {

namespace {

MultiArray cacheArray(const WhisperGeometry& geometry) {
    // Positions are written before a step attends to them, so the cache needs no initial value.
    return MultiArray({1, geometry.cacheWidth(), 1, geometry.maxTargetPositions}, MultiArrayDataType::float16,
                      MultiArray::Contents::uninitialised);
}

// The length may be anything from 1 up, so a caller can supply a cache shorter or longer than the
// model's text context.
void requireCache(const MultiArray& cache, const WhisperGeometry& geometry) {
    const auto& shape = cache.shape();
    if (cache.dataType() != MultiArrayDataType::float16 || shape.size() != 4 || shape[0] != 1 ||
        shape[1] != geometry.cacheWidth() || shape[2] != 1 || shape[3] < 1) {
        throw std::invalid_argument("DecoderSession: a cache must be float16 [1, " +
                                    std::to_string(geometry.cacheWidth()) + ", 1, positions]");
    }
}

}  // namespace

// The pointer is copied rather than moved into the first argument: both cacheArray calls read it
// too, and the order in which arguments are evaluated is not fixed.
DecoderSession::DecoderSession(std::shared_ptr<const TextDecoderModel> decoder)
    : DecoderSession(decoder, cacheArray(decoder->geometry()), cacheArray(decoder->geometry())) {}

// The workspace is built from decoder_, as the parameter has been moved from by then. This relies
// on decoder_ being declared before workspace_.
DecoderSession::DecoderSession(std::shared_ptr<const TextDecoderModel> decoder, MultiArray keys, MultiArray values)
    : decoder_(std::move(decoder)),
      workspace_(decoder_->geometry(), 1, static_cast<std::int64_t>(decoder_->alignmentHeads().size())) {
    const auto& geometry = decoder_->geometry();
    requireCache(keys, geometry);
    requireCache(values, geometry);
    if (keys.shape() != values.shape()) throw std::invalid_argument("DecoderSession: keys and values differ in shape");
    // Capacity limits positions, but the stride between channels remains the array's own length:
    // 500 positions in a model of 448 give capacity 448 and stride 500.
    capacity_ = std::min(keys.shape()[3], geometry.maxTargetPositions);
    slots_.push_back({std::move(keys), std::move(values)});
    slotOfRow_.push_back(0);
    update_.assign(static_cast<std::size_t>(capacity_), 0);
    padding_.assign(static_cast<std::size_t>(capacity_), Float16(0));
    discarded_.resize(static_cast<std::size_t>(2 * geometry.cacheWidth()));
}

const WhisperGeometry& DecoderSession::geometry() const { return decoder_->geometry(); }

// A negative row turns into a huge index, so at() throws for it just as it does for one past the
// end.
const MultiArray& DecoderSession::keys(std::int64_t row) const {
    return slots_[slotOfRow_.at(static_cast<std::size_t>(row))].keys;
}

const MultiArray& DecoderSession::values(std::int64_t row) const {
    return slots_[slotOfRow_.at(static_cast<std::size_t>(row))].values;
}

// The shape comes from the first slot, not the geometry, because run passes a single stride for
// all rows and a caller's cache may have its own length.
DecoderSession::Slot DecoderSession::newSlot() const {
    const auto& first = slots_.front().keys;
    return {MultiArray(first.shape(), MultiArrayDataType::float16, MultiArray::Contents::uninitialised),
            MultiArray(first.shape(), MultiArrayDataType::float16, MultiArray::Contents::uninitialised)};
}

// Slot 0 is the constructor's pair, since slots are only ever appended. The others stay allocated,
// and reorder takes them again as free ones.
void DecoderSession::restart() { slotOfRow_.assign(1, 0); }

// With rows on slots 0, 1, 2 and parents {1, 1, 0}, row 0 keeps slot 1 and row 2 keeps slot 0; row
// 1 gets the free slot 2, filled from slot 1. The mapping becomes {1, 2, 0} after a single copy.
void DecoderSession::reorder(std::span<const std::int64_t> parents, std::int64_t filledPositions) {
    // All parents are checked before anything changes, so a throw leaves the rows as they were.
    for (const auto parent : parents) {
        if (parent < 0 || parent >= rows()) {
            throw std::out_of_range("DecoderSession: row " + std::to_string(parent) + " is not a row");
        }
    }
    // Every slot that is continued must be claimed before the first copy; otherwise a copy could
    // land in a slot that a later row still continues.
    std::vector<bool> taken(slots_.size(), false);
    std::vector<std::optional<std::size_t>> assigned(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        const auto slot = slotOfRow_[static_cast<std::size_t>(parents[i])];
        if (taken[slot]) continue;
        taken[slot] = true;
        assigned[i] = slot;
    }
    // Slots nobody continues are free: their rows' entries are no longer needed.
    std::size_t free = 0;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        if (assigned[i]) continue;
        while (free < taken.size() && taken[free]) ++free;
        if (free == slots_.size()) {
            // Appending may move the slots, so the references for the copy are taken only
            // afterwards.
            slots_.push_back(newSlot());
            taken.push_back(false);
        }
        taken[free] = true;
        // The parent is looked up in the old mapping, which is why slotOfRow_ is rebuilt only
        // after this loop. Its slot was claimed in the first pass, so source and destination
        // differ.
        copyFilled(slots_[slotOfRow_[static_cast<std::size_t>(parents[i])]], slots_[free], filledPositions);
        assigned[i] = free;
    }
    slotOfRow_.clear();
    for (const auto& slot : assigned) slotOfRow_.push_back(*slot);
}

void DecoderSession::copyFilled(const Slot& from, Slot& to, std::int64_t filledPositions) const {
    const auto channels = geometry().cacheWidth();
    const auto length = from.keys.shape()[3];
    // A channel's positions lie side by side, so its filled part is one run at the start: 10
    // filled positions are 10 halves per channel, whatever the stride. Counts outside the array
    // are clamped.
    const auto bytes = static_cast<std::size_t>(std::clamp<std::int64_t>(filledPositions, 0, length)) * sizeof(Float16);
    const auto copy = [&](const MultiArray& source, MultiArray& destination) {
        const auto* in = source.dataPointer<Float16>();
        auto* out = destination.mutableDataPointer<Float16>();
        for (std::int64_t c = 0; c < channels; ++c) std::memcpy(out + c * length, in + c * length, bytes);
    };
    copy(from.keys, to.keys);
    copy(from.values, to.values);
}

SessionStepOutput DecoderSession::step(std::span<const std::int64_t> tokens, std::int64_t position,
                                       const CrossAttentionCache& cross, StepRequest request) {
    // Fewer tokens than rows are allowed, and the remaining rows' caches stay untouched. The check
    // belongs here because run indexes slotOfRow_ unchecked.
    if (static_cast<std::int64_t>(tokens.size()) > rows()) {
        throw std::out_of_range("DecoderSession: " + std::to_string(tokens.size()) + " tokens for " +
                                std::to_string(rows()) + " rows");
    }
    return run(tokens, position, cross, request, true);
}

SessionStepOutput DecoderSession::probe(std::int64_t token, std::int64_t position, const CrossAttentionCache& cross) {
    return run(std::span(&token, 1), position, cross, StepRequest::logits, false);
}

SessionStepOutput DecoderSession::run(std::span<const std::int64_t> tokens, std::int64_t position,
                                      const CrossAttentionCache& cross, StepRequest request, bool commits) {
    const auto& geometry = decoder_->geometry();
    if (position < 0 || position >= capacity_) {
        throw std::out_of_range("DecoderSession: position " + std::to_string(position) + " is outside the cache of " +
                                std::to_string(capacity_));
    }
    const auto rowCount = static_cast<std::int64_t>(tokens.size());
    std::vector<DecoderSequence> sequences(tokens.size());
    for (std::size_t r = 0; r < tokens.size(); ++r) {
        if (tokens[r] < 0 || tokens[r] >= geometry.vocabSize) {
            throw std::out_of_range("DecoderSession: token " + std::to_string(tokens[r]) + " is outside the vocabulary");
        }
        auto& slot = slots_[slotOfRow_[r]];
        auto* keys = slot.keys.mutableDataPointer<Float16>();
        auto* values = slot.values.mutableDataPointer<Float16>();
        // A committing step writes channel c at c · stride + position in the row's own cache. A
        // probe writes with stride 1 into discarded_, values starting cacheWidth entries after the
        // keys.
        sequences[r] = {.token = tokens[r],
                        .keyCache = keys,
                        .valueCache = values,
                        .keyUpdates = commits ? keys + position : discarded_.data(),
                        .valueUpdates = commits ? values + position : discarded_.data() + geometry.cacheWidth()};
    }

    DecoderStepInputs inputs;
    inputs.sequences = sequences;
    inputs.position = position;
    inputs.cacheStride = slots_.front().keys.shape()[3];
    inputs.updateStride = commits ? inputs.cacheStride : 1;
    // Set for this decode only and cleared after it, so the next step's mask again holds a single
    // 1.
    update_[static_cast<std::size_t>(position)] = 1;
    inputs.masks = {update_.data(), padding_.data(), position + 1};
    inputs.cross = &cross;

    // Room is made before the output pointers are taken, since growing the vectors could move
    // them.
    workspace_.reserve(rowCount);
    // Without alignment heads the request falls back to logits alone, and both alignment spans
    // stay empty.
    const bool wantsAlignment = request == StepRequest::logitsAndAlignment && !decoder_->alignmentHeads().empty();
    DecoderStepOutputs outputs;
    outputs.logits = request == StepRequest::cacheOnly ? nullptr : workspace_.logits.data();
    outputs.alignment = wantsAlignment ? workspace_.alignment.data() : nullptr;
    outputs.headAlignment = wantsAlignment ? workspace_.headAlignment.data() : nullptr;
    decoder_->decode(inputs, outputs, workspace_);
    update_[static_cast<std::size_t>(position)] = 0;

    SessionStepOutput result;
    const auto sourcePositions = geometry.maxSourcePositions;
    if (outputs.logits) result.logits = std::span<const float>(outputs.logits, rowCount * geometry.vocabSize);
    if (wantsAlignment) {
        const auto heads = static_cast<std::int64_t>(decoder_->alignmentHeads().size());
        result.alignment = std::span<const float>(outputs.alignment, rowCount * sourcePositions);
        result.headAlignment = std::span<const float>(outputs.headAlignment, rowCount * heads * sourcePositions);
    }
    return result;
}

}  // namespace Platform::ML::Whisper
