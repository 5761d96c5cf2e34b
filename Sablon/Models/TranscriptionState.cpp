/*
 * Gives each pipeline state a fixed English label for display; a value outside the enumerators
 * yields an empty string.
 */
#include "Sablon/Models/TranscriptionState.hpp"

namespace Sablon {

std::string description(TranscriptionState state) {
    switch (state) {
        case TranscriptionState::convertingAudio: return "Converting Audio";
        case TranscriptionState::transcribing: return "Transcribing";
        case TranscriptionState::finished: return "Finished";
    }
    return "";
}

}  // namespace Sablon
