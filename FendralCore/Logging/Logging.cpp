/*
 * Delivers log messages and supplies the thread-level scopes, memory readings, timing text and
 * signpost channels around them. A message is joined into one string, offered to the callback if
 * one is set, and otherwise written to syslog. The level filter is not applied in log() itself, so
 * a direct call to it is delivered whatever the level. The callback is shared by all threads under
 * a mutex, while the scoped level is thread-local and needs no lock.
 */
#include "FendralCore/Logging/Logging.hpp"

#include <cstdio>
#include <fstream>
#include <syslog.h>
#include <unistd.h>

namespace FendralCore {
namespace {

int syslogPriority(Logging::LogType type) {
    switch (type) {
        case Logging::LogType::debug: return LOG_DEBUG;
        case Logging::LogType::info: return LOG_INFO;
        case Logging::LogType::error: return LOG_ERR;
    }
    return LOG_INFO;
}

// The program's own name stands in for the bundle identifier where there is one.
std::string systemLogIdentity() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) return name;
    return "com.fendral.fendralcore";
}

// openlog may keep the pointer it is given instead of copying the text, so the identity is static
// and outlives every later syslog call.
void openSystemLog() {
    static const std::string identity = systemLogIdentity();
    openlog(identity.c_str(), LOG_PID, LOG_USER);
}

thread_local std::optional<Logging::LogLevel> threadLevel;

}  // namespace

// The old level is saved even when none is given, so the destructor can restore unconditionally.
// Scopes must end in reverse order on the thread that created them.
Logging::Scope::Scope(std::optional<LogLevel> level) : previous_(threadLevel) {
    if (level) threadLevel = level;
}

Logging::Scope::~Scope() { threadLevel = previous_; }

std::optional<Logging::LogLevel> Logging::scopedLevel() { return threadLevel; }

std::optional<Logging::LogLevel> Logging::logLevelFromRawValue(int rawValue) {
    // The range check must come before the cast: 1 to 4 are the declared levels, so 0 or 5 gives
    // nothing.
    if (rawValue < 1 || rawValue > 4) return std::nullopt;
    return static_cast<LogLevel>(rawValue);
}

Logging& Logging::shared() {
    static Logging instance;
    return instance;
}

void Logging::setLoggingCallback(Callback callback) {
    // An empty callback becomes a null pointer, which sends messages back to the system log.
    auto shared = callback ? std::make_shared<const Callback>(std::move(callback)) : nullptr;
    std::lock_guard lock(callbackMutex_);
    loggingCallback_ = std::move(shared);
}

void Logging::log(const std::vector<std::string>& items, std::string_view separator, std::string_view,
                  LogType type) const {
    std::string message;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) message += separator;
        message += items[index];
    }
    std::shared_ptr<const Callback> callback;
    {
        // Only the pointer is copied under the lock. The callback then runs unlocked, so it may
        // log or replace the callback without deadlock, and the copy keeps it alive if another
        // thread replaces it meanwhile.
        std::lock_guard lock(callbackMutex_);
        callback = loggingCallback_;
    }
    // Logging never throws: a callback that fails hands its message to the system log instead.
    if (callback) {
        try {
            (*callback)(message);
            return;
        } catch (...) {
        }
    }
    static std::once_flag opened;
    std::call_once(opened, openSystemLog);
    // The message goes in as an argument, not as the format, so a percent sign in it is printed
    // literally.
    syslog(syslogPriority(type), "%s", message.c_str());
}

std::uint64_t Logging::getMemoryUsage() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t totalPages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages)) return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return 0;
    // Shifting by 20 turns bytes into whole mebibytes, rounded down: 51200 pages of 4096 bytes are
    // 209715200 bytes, which gives 200.
    return (residentPages * static_cast<std::uint64_t>(pageSize)) >> 20;
}

void Logging::logCurrentMemoryUsage(std::string_view message) {
    debug(std::string(message) + " - Memory usage: " + std::to_string(getMemoryUsage()) + " MB");
}

// The time is in seconds but the pipeline duration in milliseconds: time 1.5, 3 runs and duration
// 6000 give 1500 ms, 500 ms per run and 25%. Zero runs give 0 ms per run.
std::string Logging::formatTimeWithPercentage(double time, double runs, double fullPipelineDuration) {
    const double milliseconds = time * 1000;
    const double perRun = runs > 0 ? milliseconds / runs : 0;
    const double share = milliseconds / fullPipelineDuration * 100;
    char text[128];
    std::snprintf(text, sizeof text, "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%", milliseconds, runs, perRun,
                  share);
    return text;
}

Signposter::IntervalState Logging::beginSignpost(std::string_view name, const Signposter& signposter) {
    return signposter.beginInterval(name);
}

void Logging::endSignpost(std::string_view name, Signposter::IntervalState& state, const Signposter& signposter) {
    signposter.endInterval(name, state);
}

const Signposter& Logging::AudioEncoding::signposter() {
    static const Signposter instance("com.fendral.sablon", "AudioEncoding");
    return instance;
}

const Signposter& Logging::FeatureExtractor::signposter() {
    static const Signposter instance("com.fendral.sablon", "FeatureExtractor");
    return instance;
}

const Signposter& Logging::TranscribeTask::signposter() {
    static const Signposter instance("com.fendral.sablon", "TranscribeTask");
    return instance;
}

std::uint64_t getMemoryUsage() { return Logging::getMemoryUsage(); }

void logCurrentMemoryUsage(std::string_view message) { Logging::logCurrentMemoryUsage(message); }

}  // namespace FendralCore
