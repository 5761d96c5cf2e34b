/*
 * Tags are removed before trimming, since a tag at either end can leave a space behind; text that
 * ends up empty still gives one newline.
 */
#include "Sablon/ResultWriters/WriteText.hpp"

#include "FendralCore/Utilities/TextUtilities.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultWriters/NonSpeechTags.hpp"

namespace Sablon {

std::string WriteText::contents(const TranscriptionResult& result, const std::optional<Options>&) const {
    return FendralCore::trimmed(withoutNonSpeechTags(TranscriptionUtilities::spokenText(result))) + "\n";
}

}  // namespace Sablon
