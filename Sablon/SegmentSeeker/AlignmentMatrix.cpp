/*
 * Builds one token-by-frame matrix from the attention weights of several heads. A working copy is
 * rescaled along frames and then along tokens, and only then are the requested rows picked,
 * smoothed and averaged into the result. The order matters: the mean and deviation of a frame are
 * taken over all tokens, including those outside the requested rows, so picking rows earlier would
 * change the values.
 */
#include "Sablon/SegmentSeeker/AlignmentMatrix.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Sablon {

namespace {

// Softmax over the audio frames only: the weights were a softmax over the whole window.
void renormaliseOverFrames(HeadAlignmentWeights& weights, std::int64_t frames) {
    for (std::int64_t head = 0; head < weights.heads; ++head) {
        for (std::int64_t position = 0; position < weights.tokens; ++position) {
            const auto row = weights.row(head, position).first(static_cast<std::size_t>(frames));
            double sum = 0;
            for (const float value : row) sum += value;
            // Weights of 0.2 and 0.2 inside the audio, with 0.6 beyond it, become 0.5 and 0.5. A
            // row with no weight on the audio frames is left alone instead of being divided by
            // zero.
            if (sum > 0) {
                for (float& value : row) value = static_cast<float>(value / sum);
            }
        }
    }
}

// Each head and frame to zero mean and unit deviation over the tokens.
void standardiseAlongTokens(HeadAlignmentWeights& weights, std::int64_t frames) {
    for (std::int64_t head = 0; head < weights.heads; ++head) {
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            double sum = 0;
            double squares = 0;
            for (std::int64_t position = 0; position < weights.tokens; ++position) {
                const double value = weights.row(head, position)[static_cast<std::size_t>(frame)];
                sum += value;
                squares += value * value;
            }
            const double mean = sum / static_cast<double>(weights.tokens);
            // Rounding can push the variance of nearly equal values just below zero, where the
            // square root would give NaN, so it is clamped. For two tokens with 0.2 and 0.6 the
            // mean is 0.4 and the deviation 0.2, giving -1 and 1.
            const double deviation = std::sqrt(std::max(0.0, squares / static_cast<double>(weights.tokens) - mean * mean));
            for (std::int64_t position = 0; position < weights.tokens; ++position) {
                float& value = weights.row(head, position)[static_cast<std::size_t>(frame)];
                value = deviation > 0 ? static_cast<float>((value - mean) / deviation) : 0.0f;
            }
        }
    }
}

}  // namespace

void medianFilter(std::vector<float>& row, int width) {
    const auto half = static_cast<std::int64_t>(width / 2);
    const auto count = static_cast<std::int64_t>(row.size());
    // Mirroring reaches up to half a width past either end, so the row must be longer than that
    // for the mirrored index to stay inside it.
    if (width <= 1 || count <= half) return;
    const auto mirrored = [&](std::int64_t index) {
        if (index < 0) return row[static_cast<std::size_t>(-index)];
        if (index >= count) return row[static_cast<std::size_t>(2 * (count - 1) - index)];
        return row[static_cast<std::size_t>(index)];
    };
    // Results go to a separate buffer because later windows still need the unfiltered neighbours.
    // With width 3, the row 1, 9, 2, 3 becomes 9, 2, 3, 2; the first window is 9, 1, 9.
    std::vector<float> filtered(row.size());
    std::vector<float> window(static_cast<std::size_t>(width));
    for (std::int64_t index = 0; index < count; ++index) {
        for (std::int64_t k = 0; k < width; ++k) window[static_cast<std::size_t>(k)] = mirrored(index - half + k);
        const auto middle = window.begin() + half;
        std::nth_element(window.begin(), middle, window.end());
        filtered[static_cast<std::size_t>(index)] = *middle;
    }
    row = std::move(filtered);
}

Platform::ML::MultiArray normalisedAlignmentMatrix(const HeadAlignmentWeights& weights, std::int64_t firstRow,
                                                   std::int64_t endRow, std::int64_t frames, int medianWidth) {
    if (firstRow < 0 || endRow < firstRow || endRow > weights.tokens || frames <= 0 || frames > weights.frames) {
        throw std::out_of_range("alignment rows [" + std::to_string(firstRow) + ", " + std::to_string(endRow) +
                                ") or " + std::to_string(frames) + " frames outside the weights");
    }
    auto normalised = weights;
    renormaliseOverFrames(normalised, frames);
    standardiseAlongTokens(normalised, frames);

    const auto rows = endRow - firstRow;
    Platform::ML::MultiArray matrix({rows, frames}, Platform::ML::MultiArrayDataType::float32);
    auto* target = matrix.mutableDataPointer<float>();
    std::vector<float> row(static_cast<std::size_t>(frames));
    // Each head adds its share straight into the target, which yields the average without a second
    // pass. The lower bound of 1 avoids dividing by zero when there are no heads.
    const float share = 1.0f / static_cast<float>(std::max<std::int64_t>(weights.heads, 1));
    for (std::int64_t head = 0; head < weights.heads; ++head) {
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto source = normalised.row(head, firstRow + r);
            std::copy_n(source.begin(), frames, row.begin());
            medianFilter(row, medianWidth);
            for (std::int64_t frame = 0; frame < frames; ++frame) {
                target[r * frames + frame] += share * row[static_cast<std::size_t>(frame)];
            }
        }
    }
    return matrix;
}

}  // namespace Sablon
