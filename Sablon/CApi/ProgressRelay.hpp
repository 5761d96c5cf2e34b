#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "Sablon/CApi/sablon.h"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/TranscribeTask/Progress.hpp"

namespace Sablon::CApi {

// Hands the engine's progress reports to a C caller's callback for the length of one call: each decoded
// token's, and each time the share of audio done moves (every window, silent ones too, which decode
// no token), so that any run can be followed and cancelled. The text never holds special tokens. A
// callback that answers non-zero stops the window at once and the run at the next window. Reports come
// on the engine's threads and may be queued when the call returns: closing the relay waits for a
// running callback and drops the rest, so the caller's callback and data are never used afterwards.
class ProgressRelay {
public:
    // How often the share of audio done is looked at: a window takes far longer.
    static constexpr std::chrono::milliseconds defaultWatchInterval{50};

    // `progress` gives the share of the audio done; NULL `callback` reports nothing.
    ProgressRelay(sablon_progress_callback callback, void* userData, std::function<std::shared_ptr<Progress>()> progress,
                  std::chrono::milliseconds watchInterval = defaultWatchInterval);
    ~ProgressRelay();
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    // What the engine calls; empty without a C callback.
    DecodingCallback decodingCallback() const;
    std::stop_token stopToken() const { return state_->stop.get_token(); }
    bool cancelled() const { return state_->stop.stop_requested(); }
    // The last report, at the whole of the audio, once the run has ended well.
    void finish();

private:
    struct State {
        std::mutex mutex;
        bool open = true;
        sablon_progress_callback callback = nullptr;
        void* userData = nullptr;
        std::function<std::shared_ptr<Progress>()> progress;
        std::stop_source stop;
        double lastFraction = -1;
        std::string lastText;

        // Calls the C callback with the lock held; false once the caller cancelled or the call ended.
        bool report(double fraction, std::string text);
    };

    // Reports the share done whenever it moves, until stopped.
    void watchWindows(std::stop_token stop, std::chrono::milliseconds interval);

    std::shared_ptr<State> state_;
    std::jthread windowWatch_;
};

}  // namespace Sablon::CApi
