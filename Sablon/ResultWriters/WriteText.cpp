#include "Sablon/ResultWriters/WriteText.hpp"

#include "FendralCore/Utilities/TextUtilities.hpp"
#include "Sablon/ResultWriters/AtomicFile.hpp"

namespace Sablon {

std::string WriteText::write(const TranscriptionResult& result, const std::string& file, const std::optional<Options>&) {
    const auto target = targetPath(file, ".txt");
    writeAtomically(target, FendralCore::trimmed(result.text()) + "\n");
    return fileURL(target);
}

}  // namespace Sablon
