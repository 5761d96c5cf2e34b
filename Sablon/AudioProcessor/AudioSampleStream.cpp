/*
 * Passes sample arrays between threads through a Channel that the consumer and its producer
 * handles share by reference count. The channel's mutex guards the queue, the end flag, the error
 * and the handler. yield queues an array and wakes the consumer, which waits in next; finish and
 * release both end the stream through terminate.
 */
#include "Sablon/AudioProcessor/AudioSampleStream.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Sablon {

struct AudioSampleStream::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<float>> queued;
    bool terminated = false;
    std::exception_ptr error;
    std::function<void()> onTermination;

    // Marks the end under the lock; the handler runs outside it so that it may use the stream.
    void terminate(std::unique_lock<std::mutex>& lock, std::exception_ptr finishingError) {
        // The first ending wins: the error of a later finish is dropped, and the caller's lock is
        // released when it goes out of scope.
        if (terminated) return;
        terminated = true;
        error = std::move(finishingError);
        // Moving the handler out also frees what it captured once it has run, so a handler holding
        // a Continuation does not keep the channel alive.
        auto handler = std::move(onTermination);
        onTermination = nullptr;
        lock.unlock();
        changed.notify_all();
        if (handler) handler();
    }
};

std::pair<AudioSampleStream, AudioSampleStream::Continuation> AudioSampleStream::make() {
    auto channel = std::make_shared<Channel>();
    return {AudioSampleStream(channel), Continuation(channel)};
}

AudioSampleStream& AudioSampleStream::operator=(AudioSampleStream&& other) noexcept {
    if (this != &other) {
        // The stream held until now is ended first, or its producer would go on queueing arrays
        // that nobody can read.
        release();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

AudioSampleStream::~AudioSampleStream() { release(); }

void AudioSampleStream::release() {
    if (!channel_) return;
    // Declared before the lock, so the channel outlives it even when this was the last reference.
    const auto channel = std::move(channel_);
    std::unique_lock lock(channel->mutex);
    channel->terminate(lock, nullptr);
}

std::optional<std::vector<float>> AudioSampleStream::next() {
    if (!channel_) return std::nullopt;
    std::unique_lock lock(channel_->mutex);
    channel_->changed.wait(lock, [this] { return !channel_->queued.empty() || channel_->terminated; });
    if (!channel_->queued.empty()) {
        auto samples = std::move(channel_->queued.front());
        channel_->queued.pop_front();
        return samples;
    }
    if (auto error = std::exchange(channel_->error, nullptr)) std::rethrow_exception(error);
    return std::nullopt;
}

void AudioSampleStream::Continuation::yield(std::vector<float> samples) const {
    {
        const std::lock_guard lock(channel_->mutex);
        if (channel_->terminated) return;
        channel_->queued.push_back(std::move(samples));
    }
    channel_->changed.notify_one();
}

void AudioSampleStream::Continuation::finish(std::exception_ptr error) const {
    std::unique_lock lock(channel_->mutex);
    channel_->terminate(lock, std::move(error));
}

void AudioSampleStream::Continuation::setOnTermination(std::function<void()> handler) const {
    std::unique_lock lock(channel_->mutex);
    // Testing the flag and storing the handler under one lock means that a termination on another
    // thread either finds the handler or is seen here, so it is neither missed nor run twice.
    if (!channel_->terminated) {
        channel_->onTermination = std::move(handler);
        return;
    }
    lock.unlock();
    if (handler) handler();
}

}  // namespace Sablon
