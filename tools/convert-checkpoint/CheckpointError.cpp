/*
 * Builds the message from the file and the reason, and keeps the path for callers.
 */
#include "tools/convert-checkpoint/CheckpointError.hpp"

namespace tools::ConvertCheckpoint {

CheckpointError::CheckpointError(const std::filesystem::path& file, const std::string& reason)
    : std::runtime_error("Cannot read checkpoint file " + file.string() + ": " + reason), file_(file) {}

}  // namespace tools::ConvertCheckpoint
