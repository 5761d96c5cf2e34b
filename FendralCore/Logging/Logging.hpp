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
// one is set, otherwise to the system log (syslog). No prefix is ever added. The level that applies
// is the calling thread's scope's, else the shared one; the callback is the process's.
class Logging {
public:
    enum class LogLevel : int { debug = 1, info = 2, error = 3, none = 4 };
    enum class LogType { debug, info, error };
    using Callback = std::function<void(const std::string&)>;

    // While it lives, messages emitted on this thread are filtered by `level` instead of the shared
    // level, so that each engine logs at its own level and never silences another. Scopes nest; an
    // absent level leaves the thread's current one in force.
    class Scope {
    public:
        explicit Scope(std::optional<LogLevel> level);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::optional<LogLevel> previous_;
    };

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

    // The calling thread's scope's level, if it is in one; threads that work for the caller take it along.
    static std::optional<LogLevel> scopedLevel();
    // The level that filters messages emitted on the calling thread.
    static LogLevel currentLevel() { return scopedLevel().value_or(shared().logLevel()); }
    static bool isEnabled(LogLevel severity) { return currentLevel() <= severity; }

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
