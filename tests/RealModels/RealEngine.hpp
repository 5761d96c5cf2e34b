#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "RealModelFolder.hpp"
#include "Sablon/Facade/Sablon.hpp"

namespace RealModels {

// The engine on a real model folder ("tiny", "tiny.en"), loaded, quiet, on two threads as the suite
// runs tests side by side on a shared machine.
inline std::unique_ptr<Sablon::Sablon> loadedEngine(const char* model) {
    const auto folder = realModelFolder(model);
    return std::make_unique<Sablon::Sablon>(Sablon::SablonConfig{
        .modelFolder = folder.string(),
        .tokenizerFolder = folder,
        .verbose = false,
        .download = false,
        .threadBudget = 2});
}

// A model's name as a test's parameter name, which takes letters, digits and underscores only.
inline std::string parameterName(std::string model) {
    std::replace(model.begin(), model.end(), '.', '_');
    return model;
}

}  // namespace RealModels
