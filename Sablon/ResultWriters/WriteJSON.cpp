#include "Sablon/ResultWriters/WriteJSON.hpp"

#include "Sablon/ResultWriters/AtomicFile.hpp"

namespace Sablon {

std::string WriteJSON::write(const TranscriptionResult& result, const std::string& file,
                             const std::optional<Options>&) {
    const auto target = targetPath(file, ".json");
    // Encoding comes first: a result that cannot be encoded leaves no file.
    const std::string json = Coding::encode(result).dump(2);
    writeAtomically(target, json);
    return fileURL(target);
}

}  // namespace Sablon
