#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// SubRip subtitles, one numbered cue per word or per segment.
class WriteSRT : public ResultWriting {
public:
    using ResultWriting::ResultWriting;

    std::string write(const TranscriptionResult& result, const std::string& file,
                      const std::optional<Options>& options = std::nullopt) override;
};

}  // namespace Sablon
