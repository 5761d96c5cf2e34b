#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// WebVTT subtitles, one cue per spoken segment, shaped by the options of
// SubtitleLayout.
class WriteVTT : public ResultWriting {
public:
    using ResultWriting::ResultWriting;

    std::string contents(const TranscriptionResult& result,
                         const std::optional<Options>& options = std::nullopt) const override;
    std::string fileExtension() const override { return ".vtt"; }
};

}  // namespace Sablon
