#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// The spoken text without its surrounding white space, one line.
class WriteText : public ResultWriting {
public:
    using ResultWriting::ResultWriting;

    std::string contents(const TranscriptionResult& result,
                         const std::optional<Options>& options = std::nullopt) const override;
    std::string fileExtension() const override { return ".txt"; }
};

}  // namespace Sablon
