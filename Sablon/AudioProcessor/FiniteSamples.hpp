#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Sablon/AudioProcessor/SampleSource.hpp"

namespace Sablon {

// Throws std::invalid_argument when a sample is NaN or infinite: the model cannot take it.
void requireFinite(std::span<const float> samples);

// Another source's samples, each read refused as requireFinite refuses it. A file read window by
// window is checked as far as it is read, so a bad sample fails the file when its window comes.
class FiniteSamples final : public SampleSource {
public:
    explicit FiniteSamples(std::unique_ptr<SampleSource> source) : source_(std::move(source)) {}

    std::int64_t size() const override { return source_->size(); }
    std::span<const float> samples(std::int64_t start, std::int64_t count) override;
    void release(std::int64_t position) override { source_->release(position); }
    std::unique_ptr<::Sablon::SampleSource> fromStart() const override {
        return std::make_unique<FiniteSamples>(source_->fromStart());
    }

private:
    std::unique_ptr<SampleSource> source_;
};

}  // namespace Sablon
