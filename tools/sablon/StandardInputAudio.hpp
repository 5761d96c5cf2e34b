#pragma once

#include <vector>

#include "Sablon/AudioProcessor/AudioInputConfig.hpp"

namespace tools::sablon {

// Audio of any format FFmpeg reads, from standard input, as 16 kHz mono samples. A pipe can be read
// only once, so the stream is decoded, mixed down and resampled in one pass instead of being
// measured first as files are. Throws Platform::Audio::AudioError when it is not audio.
std::vector<float> readStandardInputAudio(const Sablon::AudioInputConfig::ChannelMode& channelMode);

}  // namespace tools::sablon
