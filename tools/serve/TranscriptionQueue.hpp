#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tools::serve {

// Transcriptions run on a fixed number of workers, with a bounded number waiting for one: a server
// that takes more than it can do only makes every client wait longer, so the rest is refused at once.
class TranscriptionQueue {
public:
    using Job = std::function<void()>;

    TranscriptionQueue(std::size_t workers, std::size_t waiting);
    // Runs every job already taken, then stops the workers.
    ~TranscriptionQueue();
    TranscriptionQueue(const TranscriptionQueue&) = delete;
    TranscriptionQueue& operator=(const TranscriptionQueue&) = delete;

    // Takes the job when a worker or a waiting place is free; otherwise returns how many seconds a
    // client should wait before trying again (the Retry-After of the refusal). A job must not throw.
    std::optional<std::chrono::seconds> tryPush(Job job);

    // Jobs taken and not yet finished.
    std::size_t pending() const;

private:
    void work();
    std::chrono::seconds retryAfter() const;

    const std::size_t workers_;
    const std::size_t waiting_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    // A moving average of how long a job takes, for Retry-After.
    double meanJobSeconds_ = 1;
    std::vector<std::jthread> threads_;
};

}  // namespace tools::serve
