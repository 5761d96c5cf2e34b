/*
 * Builds an image by copying the leading bytes of the samples straight into its pixels, refusing a
 * size that needs more bytes than the audio has.
 */
#include <cmath>
#include <cstring>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"

namespace Sablon {

std::optional<WaveformImage> AudioProcessor::createWaveformImage(std::span<const float> fromAudio, double width,
                                                                 double height) {
    // Negated so that a not-a-number width or height is refused too.
    if (!(width >= 1 && height >= 1)) return std::nullopt;
    const double bytes = std::trunc(width) * std::trunc(height) * WaveformImage::bytesPerPixel;
    if (bytes > static_cast<double>(fromAudio.size_bytes())) return std::nullopt;
    WaveformImage image{static_cast<std::size_t>(width), static_cast<std::size_t>(height), {}};
    image.pixels.resize(static_cast<std::size_t>(bytes));
    std::memcpy(image.pixels.data(), fromAudio.data(), image.pixels.size());
    return image;
}

}  // namespace Sablon
