#pragma once

#include <memory>
#include <vector>

#include "Sablon/LogitsFilters/LogitsFiltering.hpp"

namespace Sablon {

// A filter written against the model interface's half-precision logits, run on the engine's
// single-precision ones: it is given them rounded to half, and whatever it changes is taken back
// (a token it suppresses is suppressed), the rest keeping its single-precision value.
class HalfPrecisionFilter final : public LogitsFiltering {
public:
    explicit HalfPrecisionFilter(std::shared_ptr<LogitsFiltering> filter);

    Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits, std::span<const std::int64_t> tokens) override;

private:
    std::shared_ptr<LogitsFiltering> filter_;
    std::vector<Platform::ML::Float16> rounded_;
};

}  // namespace Sablon
