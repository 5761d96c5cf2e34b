#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "orvane/Utterance.hpp"

namespace orvane {

// Hands utterances from the reader thread to the decode task: finished utterances before snapshots,
// system before mic, and only the newest snapshot of each source.
class DecodeQueue {
public:
    struct Job {
        Source source;
        std::vector<float> samples;
        std::optional<std::int64_t> endedAt;
        bool final;
    };

    void enqueueFinal(Utterance utterance);
    void updateInProgress(Utterance utterance);
    void close();
    // Blocks until a job is available; no job once the queue is closed and empty.
    std::optional<Job> next();

private:
    std::optional<Job> takeReadyJob();

    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<Utterance> finals_;
    std::map<Source, Utterance> inProgress_;
    bool closed_ = false;
};

}  // namespace orvane
