/*
 * Carries progress to a C callback from two sources: the engine's decoding callback and a watching
 * thread that looks at the share done. Both go through State::report under one mutex, so callbacks
 * never overlap. The state is shared with the decoding callback, which may outlive the relay and
 * then finds it closed.
 */
#include "Sablon/CApi/ProgressRelay.hpp"

#include <condition_variable>

#include "Sablon/ResultUtilities/SpokenText.hpp"

namespace Sablon::CApi {

ProgressRelay::ProgressRelay(sablon_progress_callback callback, void* userData,
                             std::function<std::shared_ptr<Progress>()> progress, std::chrono::milliseconds watchInterval)
    : state_(std::make_shared<State>()) {
    state_->callback = callback;
    state_->userData = userData;
    state_->progress = std::move(progress);
    // Started last, because the thread reads the state filled in above.
    if (callback) windowWatch_ = std::jthread([this, watchInterval](std::stop_token stop) { watchWindows(stop, watchInterval); });
}

ProgressRelay::~ProgressRelay() {
    // Assigning an empty jthread stops and joins the watcher. This must precede the lock: the
    // watcher takes the same mutex, and joining it while holding that would deadlock.
    windowWatch_ = {};
    const std::lock_guard lock(state_->mutex);
    state_->open = false;
}

// The text is taken by value because callers pass lastText itself.
bool ProgressRelay::State::report(double fraction, std::string text) {
    if (!open || stop.stop_requested()) return false;
    lastFraction = fraction;
    lastText = std::move(text);
    if (callback(fraction, lastText.c_str(), userData) != 0) {
        stop.request_stop();
        return false;
    }
    return true;
}

DecodingCallback ProgressRelay::decodingCallback() const {
    if (!state_->callback) return {};
    return [state = state_](const TranscriptionProgress& report) -> std::optional<bool> {
        const std::lock_guard lock(state->mutex);
        return state->report(state->progress()->fractionCompleted(),
                             TranscriptionUtilities::withoutSpecialTokens(report.text));
    };
}

void ProgressRelay::finish() {
    if (!state_->callback) return;
    // Joined first, so that no watcher report can follow the final 1.0.
    windowWatch_ = {};
    const std::lock_guard lock(state_->mutex);
    state_->report(1.0, state_->lastText);
}

void ProgressRelay::watchWindows(std::stop_token stop, std::chrono::milliseconds interval) {
    std::mutex sleeping;
    std::condition_variable_any wake;
    std::unique_lock lock(sleeping);
    // Waits out the interval, or less when stopped: nothing else wakes it.
    for (;;) {
        wake.wait_for(lock, stop, interval, [] { return false; });
        // This is the thread's own stop, not the run's: after a cancellation the loop goes on,
        // with report refusing.
        if (stop.stop_requested()) return;
        const std::lock_guard reporting(state_->mutex);
        const double fraction = state_->progress()->fractionCompleted();
        // lastFraction starts at -1, so even a share of 0 is reported once; a repeated 0.25 is
        // not.
        if (fraction > state_->lastFraction) state_->report(fraction, state_->lastText);
    }
}

}  // namespace Sablon::CApi
