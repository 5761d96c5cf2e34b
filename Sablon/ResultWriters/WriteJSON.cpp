/*
 * Encodes the spoken part of a result as JSON indented by two spaces, with a final newline.
 */
#include "Sablon/ResultWriters/WriteJSON.hpp"

#include "Sablon/ResultUtilities/SpokenText.hpp"

namespace Sablon {

std::string WriteJSON::contents(const TranscriptionResult& result, const std::optional<Options>&) const {
    return Coding::encode(TranscriptionUtilities::spokenResult(result)).dump(2) + "\n";
}

}  // namespace Sablon
