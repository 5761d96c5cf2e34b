#pragma once

#include <filesystem>
#include <vector>

#include "Sablon/ModelConversion/HuggingFaceCheckpoint.hpp"

namespace Sablon::ModelConversion {

struct ConversionOptions {
    WeightPrecision precision = WeightPrecision::float16;
    bool includePrefill = true;
    bool int8Weights = false;
};

// Writes the model folder for the checkpoint as `folder` and returns the files written. An existing
// model folder there is replaced only when the whole conversion succeeded. Refuses to write into the
// checkpoint's own directory, or over a directory that is neither empty nor a model folder.
std::vector<std::filesystem::path> convertCheckpoint(const HuggingFaceCheckpoint& checkpoint,
                                                     const std::filesystem::path& folder,
                                                     const ConversionOptions& options);

}  // namespace Sablon::ModelConversion
