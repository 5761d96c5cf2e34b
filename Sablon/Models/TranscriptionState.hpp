#pragma once

#include <string>

namespace Sablon {

// The pipeline's coarse state, reported to the engine's state callback.
enum class TranscriptionState { convertingAudio, transcribing, finished };

std::string description(TranscriptionState state);

}  // namespace Sablon
