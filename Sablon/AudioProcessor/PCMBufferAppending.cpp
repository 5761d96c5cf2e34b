/*
 * Joins audio by copying a run of frames from one buffer onto the end of another, then raising the
 * destination's frame length to cover it.
 */
#include "Sablon/AudioProcessor/PCMBufferAppending.hpp"

#include <algorithm>

#include "FendralCore/Logging/Logging.hpp"

namespace Sablon {

using FendralCore::Logging;

bool appendContents(Platform::Audio::PCMBuffer& destination, const Platform::Audio::PCMBuffer& source,
                    std::int64_t startingFrame, std::uint32_t frameCount) {
    if (destination.format() != source.format()) {
        Logging::debug("Format mismatch");
        return false;
    }
    // The whole requested run must exist in the source, even when the destination would have taken
    // only part of it.
    if (startingFrame < 0 || source.frameLength() < startingFrame + frameCount) {
        Logging::error("Insufficient audio in buffer");
        return false;
    }
    const std::uint32_t space = destination.frameCapacity() - destination.frameLength();
    // With capacity 1000, length 900 and frameCount 300, 100 frames are copied and the result is
    // still true; a full destination copies none.
    if (space < frameCount) {
        Logging::debug("Insufficient space in buffer, reducing frame count to fit");
        frameCount = space;
    }
    const auto from = source.channel(0).subspan(static_cast<std::size_t>(startingFrame), frameCount);
    std::copy(from.begin(), from.end(), destination.channel(0).begin() + destination.frameLength());
    destination.setFrameLength(destination.frameLength() + frameCount);
    return true;
}

}  // namespace Sablon
