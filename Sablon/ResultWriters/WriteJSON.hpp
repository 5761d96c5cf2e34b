#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// Pretty-printed JSON of the result; a result holding a non-finite number cannot be written.
class WriteJSON : public ResultWriting {
public:
    explicit WriteJSON(std::string outputDir) : outputDir_(std::move(outputDir)) {}

    const std::string& outputDir() const override { return outputDir_; }
    std::string write(const TranscriptionResult& result, const std::string& file,
                      const std::optional<Options>& options = std::nullopt) override;

private:
    std::string outputDir_;
};

}  // namespace Sablon
