/*
 * Hands out engines by checkpoint name, building each on first request from a local folder with
 * downloads turned off.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "RealModelFolder.hpp"
#include "Sablon/Facade/Sablon.hpp"

namespace RealEngine {

// One loaded engine per real checkpoint for the whole program: loading is the slow part.
inline Sablon::Sablon& shared(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Sablon::Sablon>> engines;
    // Held through the load, so a second caller asking meanwhile waits instead of loading again.
    // It does not cover later use of the returned engine.
    std::lock_guard lock(mutex);
    // Inserts an empty pointer for a new name. If loading throws, the slot stays empty and the
    // next call tries again.
    auto& engine = engines[name];
    if (!engine) {
        const auto folder = realModelFolder(name);
        engine = std::make_unique<Sablon::Sablon>(Sablon::SablonConfig{.modelFolder = folder.string(),
                                                                       .tokenizerFolder = folder,
                                                                       .verbose = false,
                                                                       .logLevel = FendralCore::Logging::LogLevel::none,
                                                                       .load = true,
                                                                       .download = false,
                                                                       .downloadTokenizer = false,
                                                                       .threadBudget = 2});
    }
    return *engine;
}

}  // namespace RealEngine
