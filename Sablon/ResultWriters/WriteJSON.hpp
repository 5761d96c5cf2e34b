#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// Pretty-printed JSON of the result; a result holding a non-finite number cannot be written.
class WriteJSON : public ResultWriting {
public:
    using ResultWriting::ResultWriting;

    std::string write(const TranscriptionResult& result, const std::string& file,
                      const std::optional<Options>& options = std::nullopt) override;
};

}  // namespace Sablon
