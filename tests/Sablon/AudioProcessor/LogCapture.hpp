/*
 * Routes the shared logger's output into a list for the lifetime of one object.
 */
#pragma once

#include <string>
#include <vector>

#include "FendralCore/Logging/Logging.hpp"

// Collects the engine's log lines at debug level while it lives.
class LogCapture {
public:
    LogCapture() {
        FendralCore::Logging::shared().setLogLevel(FendralCore::Logging::LogLevel::debug);
        // The callback holds this object's address, which is why copying is disabled.
        FendralCore::Logging::shared().setLoggingCallback([this](const std::string& line) { lines.push_back(line); });
    }
    // Detaches the callback before lines is destroyed. The level becomes none, not whatever was
    // set before.
    ~LogCapture() {
        FendralCore::Logging::shared().setLoggingCallback(nullptr);
        FendralCore::Logging::shared().setLogLevel(FendralCore::Logging::LogLevel::none);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const std::string& line) const {
        for (const auto& logged : lines) {
            if (logged == line) return true;
        }
        return false;
    }

    std::vector<std::string> lines;
};
