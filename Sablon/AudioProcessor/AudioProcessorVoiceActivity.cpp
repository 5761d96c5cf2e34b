/*
 * Marks which parts of a signal hold sound. One method compares the root mean square of
 * fixed-length frames with a threshold; the other leaves the search to a default EnergyVAD.
 */
#include <algorithm>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/SampleStatistics.hpp"
#include "Sablon/VoiceActivityDetector/EnergyVAD.hpp"

namespace Sablon {

std::vector<bool> AudioProcessor::calculateVoiceActivityInChunks(std::span<const float> signal,
                                                                 std::int64_t chunkCount,
                                                                 std::int64_t frameLengthSamples,
                                                                 std::int64_t frameOverlapSamples,
                                                                 float energyThreshold) {
    const auto count = static_cast<std::int64_t>(signal.size());
    // A negative chunk count gives an empty result.
    std::vector<bool> activity(static_cast<std::size_t>(std::max<std::int64_t>(chunkCount, 0)));
    for (std::size_t frame = 0; frame < activity.size(); ++frame) {
        // Both ends are held to the signal, so subspan stays in range. With 250 samples, a frame
        // length of 100 and an overlap of 10, frame 0 covers 0 to 110, frame 2 covers 200 to 250,
        // and frame 3 is empty.
        const std::int64_t start = std::min(static_cast<std::int64_t>(frame) * frameLengthSamples, count);
        const std::int64_t end = std::min(start + frameLengthSamples + frameOverlapSamples, count);
        const auto samples = signal.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        activity[frame] = rootMeanSquare(samples) > energyThreshold;
    }
    return activity;
}

std::vector<IndexRange> AudioProcessor::calculateNonSilentChunks(std::span<const float> signal) {
    return EnergyVAD().calculateActiveChunks(signal);
}

}  // namespace Sablon
