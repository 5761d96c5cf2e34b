#pragma once

#include <filesystem>
#include <vector>

#include "tools/convert-checkpoint/HuggingFaceCheckpoint.hpp"

namespace tools::ConvertCheckpoint {

struct ConversionOptions {
    WeightPrecision precision = WeightPrecision::float16;
    bool includePrefill = true;
};

// Writes the model folder for the checkpoint into `folder` and returns the files written. Refuses
// to write into the checkpoint's own directory.
std::vector<std::filesystem::path> convertCheckpoint(const HuggingFaceCheckpoint& checkpoint,
                                                     const std::filesystem::path& folder,
                                                     const ConversionOptions& options);

}  // namespace tools::ConvertCheckpoint
