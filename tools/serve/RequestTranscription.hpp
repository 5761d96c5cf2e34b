#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "tools/serve/ServerSettings.hpp"
#include "tools/serve/TranscriptionRequest.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/Sablon.hpp"

namespace tools::serve {

// A finished transcription with the length of its audio.
struct Transcription {
    std::shared_ptr<Sablon::TranscriptionResult> result;
    double audioSeconds = 0;
};

using SegmentsObserver = std::function<void(const std::vector<Sablon::TranscriptionSegment>&)>;

// Transcribes one request's upload on the engine: decodes it window by window, refuses audio longer
// than the limit, fixes the language (detected on a multilingual model when the request names none)
// and calls `onSegments` as windows are confirmed. `defaults` are the server's decoding options, which
// the request's fields override. Throws ApiError: 400 for a file that is not audio, too long or
// that the model cannot take, 500 for a failure of the engine.
Transcription transcribeRequest(Sablon::Sablon& engine, const TranscriptionRequest& request,
                                const Sablon::DecodingOptions& defaults, const ServerLimits& limits,
                                const SegmentsObserver& onSegments, std::stop_token stop);

}  // namespace tools::serve
