#pragma once

#include <memory>

#include "RealModelFolder.hpp"
#include "Sablon/Facade/Sablon.hpp"

namespace RealSpeech {

// The engine over the real tiny checkpoint, loaded once for a test program's suites.
inline ::Sablon::Sablon& tinyEngine() {
    static const auto engine = [] {
        const auto folder = realModelFolder("tiny");
        return std::make_unique<::Sablon::Sablon>(::Sablon::SablonConfig{
            .modelFolder = folder.string(), .tokenizerFolder = folder, .verbose = false, .download = false});
    }();
    return *engine;
}

}  // namespace RealSpeech
