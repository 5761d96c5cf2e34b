/*
 * Runs jobs on fixed worker threads that share one deque, guarded by one mutex. tryPush admits or
 * refuses a job under the lock, then wakes a worker; work takes jobs in arrival order and runs
 * them unlocked. Finished jobs feed the average from which retryAfter estimates a wait.
 */
#include "tools/serve/TranscriptionQueue.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tools::serve {

TranscriptionQueue::TranscriptionQueue(std::size_t workers, std::size_t waiting) : workers_(workers), waiting_(waiting) {
    if (workers == 0) throw std::invalid_argument("at least one transcription must be able to run");
    for (std::size_t index = 0; index < workers; ++index) threads_.emplace_back([this] { work(); });
}

TranscriptionQueue::~TranscriptionQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joins the workers while the mutex and deque still exist.
    threads_.clear();
}

std::optional<std::chrono::seconds> TranscriptionQueue::tryPush(Job job) {
    {
        const std::lock_guard lock(mutex_);
        // With 1 worker and 8 waiting places, the job that finds 9 pending is refused.
        if (running_ + jobs_.size() >= workers_ + waiting_) return retryAfter();
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return std::nullopt;
}

std::size_t TranscriptionQueue::pending() const {
    const std::lock_guard lock(mutex_);
    return running_ + jobs_.size();
}

// The caller must hold the mutex. With a mean of 10 s, 8 queued jobs and 2 workers it gives 45 s.
std::chrono::seconds TranscriptionQueue::retryAfter() const {
    // Until the work before a retry is done, one place at least frees at this pace.
    const double seconds = meanJobSeconds_ * static_cast<double>(jobs_.size() + 1) / static_cast<double>(workers_);
    return std::chrono::seconds(std::clamp<long>(std::lround(std::ceil(seconds)), 1, 3600));
}

void TranscriptionQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Tests the queue, not stopping_, so jobs already queued still run at shutdown.
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        job();
        // Frees the job's captures before relocking, so their destructors don't run under the
        // mutex.
        job = nullptr;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        lock.lock();
        --running_;
        // From a mean of 1 s, a 6 s job moves it to 2 s.
        meanJobSeconds_ = 0.8 * meanJobSeconds_ + 0.2 * took.count();
    }
}

}  // namespace tools::serve
