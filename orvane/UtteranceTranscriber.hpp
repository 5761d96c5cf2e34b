#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "orvane/Arguments.hpp"

namespace orvane {

// The decode task's narrow view of the engine: one utterance in, its cleaned text out.
class UtteranceTranscriber {
public:
    virtual ~UtteranceTranscriber() = default;
    // Throws on failure; the exception's description goes to the log line.
    virtual std::string transcribe(std::span<const float> samples) = 0;
};

// Builds and loads the engine (throws when it cannot). An empty result means there is no engine to
// run: the decode task then takes jobs off the queue without transcribing them.
using TranscriberFactory = std::function<std::unique_ptr<UtteranceTranscriber>(const Arguments&)>;

}  // namespace orvane
