/*
 * Connects the engine's progress thread to a C callback through a state object that both sides
 * share, guarded by one mutex.
 */
#include "Sablon/CApi/ProgressRelay.hpp"

namespace Sablon::CApi {

ProgressRelay::ProgressRelay(sablon_progress_callback callback, void* userData,
                             std::function<std::shared_ptr<Progress>()> progress)
    : state_(std::make_shared<State>()) {
    state_->callback = callback;
    state_->userData = userData;
    state_->progress = std::move(progress);
}

ProgressRelay::~ProgressRelay() {
    // Blocks while a report is inside the callback; later reports find the state closed.
    const std::lock_guard lock(state_->mutex);
    state_->open = false;
}

DecodingCallback ProgressRelay::decodingCallback() const {
    if (!state_->callback) return {};
    // Captures the shared state, not the relay, so a report arriving after the relay's end still
    // has a valid mutex to lock.
    return [state = state_](const TranscriptionProgress& report) -> std::optional<bool> {
        const std::lock_guard lock(state->mutex);
        if (!state->open || state->stop.stop_requested()) return false;
        const double done = state->progress()->fractionCompleted();
        // Called with the mutex held, which is what makes the destructor wait.
        if (state->callback(done, report.text.c_str(), state->userData) != 0) {
            state->stop.request_stop();
            return false;
        }
        return true;
    };
}

}  // namespace Sablon::CApi
