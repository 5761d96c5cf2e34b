#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The model folder of a real Whisper checkpoint ("tiny", "tiny.en") that the RealModels fixture
// fetched from the hub and converted; only programs declared with REAL_MODELS may use it.
inline std::filesystem::path realModelFolder(std::string_view name) {
    return std::filesystem::path(FENDRAL_REAL_MODELS) / name;
}

// The hub checkpoint (config.json, model.safetensors, ...) that folder was converted from.
inline std::filesystem::path realCheckpointFolder(std::string_view name) {
    return std::filesystem::path(FENDRAL_REAL_MODELS) / (std::string(name) + ".checkpoint");
}
