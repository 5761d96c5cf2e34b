/*
 * Gives the spoken text of a result, followed by a newline.
 */
#include "Sablon/ResultWriters/WriteText.hpp"

#include "Sablon/ResultUtilities/SpokenText.hpp"

namespace Sablon {

std::string WriteText::contents(const TranscriptionResult& result, const std::optional<Options>&) const {
    return TranscriptionUtilities::spokenText(result) + "\n";
}

}  // namespace Sablon
