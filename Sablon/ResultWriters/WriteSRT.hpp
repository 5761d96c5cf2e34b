#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// SubRip subtitles, one numbered cue per word or per segment.
class WriteSRT : public ResultWriting {
public:
    explicit WriteSRT(std::string outputDir) : outputDir_(std::move(outputDir)) {}

    const std::string& outputDir() const override { return outputDir_; }
    std::string write(const TranscriptionResult& result, const std::string& file,
                      const std::optional<Options>& options = std::nullopt) override;

private:
    std::string outputDir_;
};

}  // namespace Sablon
