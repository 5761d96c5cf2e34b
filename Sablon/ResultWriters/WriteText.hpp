#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// The result's text without its surrounding white space, one line, written atomically.
class WriteText : public ResultWriting {
public:
    using ResultWriting::ResultWriting;

    std::string write(const TranscriptionResult& result, const std::string& file,
                      const std::optional<Options>& options = std::nullopt) override;
};

}  // namespace Sablon
