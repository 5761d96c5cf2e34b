#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FendralCore/Logging/Signposter.hpp"

namespace FendralCore {

// The one logging facility of the engine and its support library. Messages go to the callback when
// one is set, otherwise to the system log (syslog). No prefix is ever added.
class Logging {
public:
    enum class LogLevel : int { debug = 1, info = 2, error = 3, none = 4 };
    enum class LogType { debug, info, error };
    using Callback = std::function<void(const std::string&)>;

    static std::optional<LogLevel> logLevelFromRawValue(int rawValue);

    static Logging& shared();

    LogLevel logLevel() const { return logLevel_.load(std::memory_order_relaxed); }
    void setLogLevel(LogLevel level) { logLevel_.store(level, std::memory_order_relaxed); }
    void setLoggingCallback(Callback callback);

    // Joins the items' descriptions with the separator; the terminator is accepted and ignored.
    void log(const std::vector<std::string>& items, std::string_view separator, std::string_view terminator,
             LogType type) const;

    template <typename... Items>
    static void debug(const Items&... items) { emit(LogLevel::debug, LogType::debug, items...); }
    template <typename... Items>
    static void info(const Items&... items) { emit(LogLevel::info, LogType::info, items...); }
    template <typename... Items>
    static void error(const Items&... items) { emit(LogLevel::error, LogType::error, items...); }

    static bool isEnabled(LogLevel severity) { return shared().logLevel() <= severity; }

    static std::uint64_t getMemoryUsage();
    static void logCurrentMemoryUsage(std::string_view message);
    static std::string formatTimeWithPercentage(double time, double runs, double fullPipelineDuration);

    static Signposter::IntervalState beginSignpost(std::string_view name, const Signposter& signposter);
    static void endSignpost(std::string_view name, Signposter::IntervalState& state, const Signposter& signposter);

    // Per-component trace channels, named as the engine's signposts expect them.
    struct AudioEncoding { static const Signposter& signposter(); };
    struct FeatureExtractor { static const Signposter& signposter(); };
    struct TranscribeTask { static const Signposter& signposter(); };

private:
    Logging() = default;

    template <typename Item>
    static std::string describe(const Item& item) {
        if constexpr (std::is_convertible_v<const Item&, std::string_view>) {
            return std::string(std::string_view(item));
        } else if constexpr (std::is_same_v<Item, bool>) {
            return item ? "true" : "false";
        } else {
            std::ostringstream stream;
            stream << item;
            return stream.str();
        }
    }

    // The level test comes first so that a suppressed message costs no formatting.
    template <typename... Items>
    static void emit(LogLevel severity, LogType type, const Items&... items) {
        if (!isEnabled(severity)) return;
        shared().log({describe(items)...}, " ", "\n", type);
    }

    std::atomic<LogLevel> logLevel_{LogLevel::none};
    mutable std::mutex callbackMutex_;
    std::shared_ptr<const Callback> loggingCallback_;
};

// Free forms that behave exactly like the static ones.
std::uint64_t getMemoryUsage();
void logCurrentMemoryUsage(std::string_view message);

}  // namespace FendralCore
