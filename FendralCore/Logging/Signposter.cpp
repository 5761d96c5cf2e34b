/*
 * Times named intervals and writes each one to syslog when it ends. The debug level is tested at
 * both ends on the calling thread, so an interval is reported only if debug was enabled at its
 * begin and at its end.
 */
#include "FendralCore/Logging/Signposter.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <syslog.h>

#include "FendralCore/Logging/Logging.hpp"

namespace FendralCore {
namespace {

// The steady clock does not jump when the system time is changed, so differences cannot be
// negative.
std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool signpostsEnabled() { return Logging::isEnabled(Logging::LogLevel::debug); }

}  // namespace

Signposter::Signposter(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

Signposter::IntervalState Signposter::beginInterval(std::string_view) const {
    // Counting starts at 1 because identifier 0 marks an interval that began while signposts were
    // off.
    static std::atomic<std::uint64_t> nextIdentifier{1};
    if (!signpostsEnabled()) return {};
    return {nextIdentifier.fetch_add(1, std::memory_order_relaxed), nowNanoseconds(), false};
}

void Signposter::endInterval(std::string_view name, IntervalState& state) const {
    if (!signpostsEnabled() || state.identifier == 0) return;
    const double milliseconds = static_cast<double>(nowNanoseconds() - state.beganAtNanoseconds) / 1e6;
    // A second end is still logged, measured from the same start, but marked.
    const char* annotation = state.ended ? " (already ended)" : "";
    state.ended = true;
    syslog(LOG_DEBUG, "[%s:%s] signpost %.*s #%llu: %.3f ms%s", subsystem_.c_str(), category_.c_str(),
           static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(state.identifier),
           milliseconds, annotation);
}

}  // namespace FendralCore
