#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// WebVTT subtitles, one cue per word or per segment.
class WriteVTT : public ResultWriting {
public:
    explicit WriteVTT(std::string outputDir) : outputDir_(std::move(outputDir)) {}

    const std::string& outputDir() const override { return outputDir_; }
    std::string write(const TranscriptionResult& result, const std::string& file,
                      const std::optional<Options>& options = std::nullopt) override;

private:
    std::string outputDir_;
};

}  // namespace Sablon
