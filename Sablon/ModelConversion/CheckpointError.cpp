/*
 * Puts path and reason into the message, and keeps the path for handlers that need it.
 */
#include "Sablon/ModelConversion/CheckpointError.hpp"

namespace Sablon::ModelConversion {

CheckpointError::CheckpointError(const std::filesystem::path& file, const std::string& reason)
    : std::runtime_error("Cannot read checkpoint file " + file.string() + ": " + reason), file_(file) {}

}  // namespace Sablon::ModelConversion
