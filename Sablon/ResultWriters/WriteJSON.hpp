#pragma once

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

// Pretty-printed JSON of the spoken result; a result holding a non-finite number cannot be written.
class WriteJSON : public ResultWriting {
public:
    using ResultWriting::ResultWriting;

    std::string contents(const TranscriptionResult& result,
                         const std::optional<Options>& options = std::nullopt) const override;
    std::string fileExtension() const override { return ".json"; }
};

}  // namespace Sablon
