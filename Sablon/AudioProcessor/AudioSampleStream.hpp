#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Sablon {

// An unbounded stream of sample arrays from a producer to one consumer, which may end with an
// error. The stream terminates once: when the producer finishes it or when the consumer drops it;
// the termination handler runs then, on that thread.
class AudioSampleStream {
public:
    class Continuation;

    // The consumer end and its producer handle.
    static std::pair<AudioSampleStream, Continuation> make();

    AudioSampleStream(AudioSampleStream&&) noexcept = default;
    AudioSampleStream& operator=(AudioSampleStream&&) noexcept;
    // Dropping an unfinished stream terminates it.
    ~AudioSampleStream();

    // The next array, waiting for one; nothing once the stream has ended. Throws the error the
    // stream was finished with, once, after the arrays yielded before it.
    std::optional<std::vector<float>> next();

private:
    struct Channel;
    explicit AudioSampleStream(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    void release();

    std::shared_ptr<Channel> channel_;
};

// The producer handle; copies share the stream.
class AudioSampleStream::Continuation {
public:
    // Queued for the consumer; ignored after termination.
    void yield(std::vector<float> samples) const;
    // Ends the stream, with an error to throw to the consumer when one is given.
    void finish(std::exception_ptr error = nullptr) const;
    // Runs at termination; at once when the stream has already terminated.
    void setOnTermination(std::function<void()> handler) const;

private:
    friend class AudioSampleStream;
    explicit Continuation(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

    std::shared_ptr<Channel> channel_;
};

}  // namespace Sablon
