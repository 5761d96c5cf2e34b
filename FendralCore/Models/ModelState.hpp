#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace FendralCore {

// Where a set of models stands. Busy states are the even values; the odd value after each is the
// state its operation leaves the models in.
enum class ModelState : std::uint8_t {
    unloading = 0,
    unloaded = 1,
    loading = 2,
    loaded = 3,
    prewarming = 4,
    prewarmed = 5,
    downloading = 6,
    downloaded = 7,
};

constexpr std::string_view description(ModelState state) {
    switch (state) {
        case ModelState::unloading: return "Unloading";
        case ModelState::unloaded: return "Unloaded";
        case ModelState::loading: return "Loading";
        case ModelState::loaded: return "Loaded";
        case ModelState::prewarming: return "Specializing";
        case ModelState::prewarmed: return "Specialized";
        case ModelState::downloading: return "Downloading";
        case ModelState::downloaded: return "Downloaded";
    }
    return "Unknown";
}

constexpr bool isBusy(ModelState state) { return static_cast<std::uint8_t>(state) % 2 == 0; }

inline std::ostream& operator<<(std::ostream& stream, ModelState state) { return stream << description(state); }

}  // namespace FendralCore
