#pragma once

#include <memory>
#include <mutex>
#include <stop_token>

#include "Sablon/CApi/sablon.h"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/TranscribeTask/Progress.hpp"

namespace Sablon::CApi {

// Hands the engine's progress reports to a C caller's callback for the length of one call. A callback
// that answers non-zero stops the window at once and the run at the next window. Reports come on the
// engine's progress thread and may be queued when the call returns: closing the relay waits for a
// running callback and drops the rest, so the caller's callback and data are never used afterwards.
class ProgressRelay {
public:
    // `progress` gives the share of the audio done; NULL `callback` reports nothing.
    ProgressRelay(sablon_progress_callback callback, void* userData, std::function<std::shared_ptr<Progress>()> progress);
    ~ProgressRelay();
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    // What the engine calls; empty without a C callback.
    DecodingCallback decodingCallback() const;
    std::stop_token stopToken() const { return state_->stop.get_token(); }
    bool cancelled() const { return state_->stop.stop_requested(); }

private:
    struct State {
        std::mutex mutex;
        bool open = true;
        sablon_progress_callback callback = nullptr;
        void* userData = nullptr;
        std::function<std::shared_ptr<Progress>()> progress;
        std::stop_source stop;
    };

    std::shared_ptr<State> state_;
};

}  // namespace Sablon::CApi
