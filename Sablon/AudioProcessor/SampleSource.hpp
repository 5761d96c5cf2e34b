#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace Sablon {

// Mono 16 kHz samples read window by window, front to back: a source may drop what its reader has
// released, so that a long recording need not be held whole.
class SampleSource {
public:
    virtual ~SampleSource() = default;

    // How many samples the source yields in all; known before any is read.
    virtual std::int64_t size() const = 0;
    // Samples [start, start + count), cut at the end; valid until the next call. Throws
    // std::out_of_range for a start before the released position or past the end.
    virtual std::span<const float> samples(std::int64_t start, std::int64_t count) = 0;
    // No sample before `position` will be asked for again.
    virtual void release(std::int64_t position) = 0;
    // Another reader of the same samples, from their start: a pass over the whole audio before the
    // windows need not hold it.
    virtual std::unique_ptr<SampleSource> fromStart() const = 0;
};

// The samples of an array the caller keeps.
class ArraySamples final : public SampleSource {
public:
    explicit ArraySamples(std::span<const float> samples) : samples_(samples) {}

    std::int64_t size() const override { return std::ssize(samples_); }
    std::span<const float> samples(std::int64_t start, std::int64_t count) override;
    void release(std::int64_t) override {}
    std::unique_ptr<SampleSource> fromStart() const override { return std::make_unique<ArraySamples>(samples_); }

private:
    std::span<const float> samples_;
};

}  // namespace Sablon
