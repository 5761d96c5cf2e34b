/*
 * Lets a filter that expects half-precision logits serve both precisions: half arrays go straight
 * through, while single-precision ones are narrowed into a copy, filtered there, and patched only
 * where the filter changed a value.
 */
#include "Sablon/LogitsFilters/HalfPrecisionFilter.hpp"

#include <algorithm>
#include <bit>

#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Sablon/LogitsFilters/LogitsValues.hpp"

namespace Sablon {

using Platform::ML::Float16;
using Platform::ML::MultiArray;

HalfPrecisionFilter::HalfPrecisionFilter(std::shared_ptr<LogitsFiltering> filter) : filter_(std::move(filter)) {}

MultiArray HalfPrecisionFilter::filterLogits(MultiArray logits, std::span<const std::int64_t> tokens) {
    if (isHalfPrecision(logits)) return filter_->filterLogits(std::move(logits), tokens);
    const auto count = logits.count();
    MultiArray halves(logits.shape(), Platform::ML::MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    auto* single = logits.mutableDataPointer<float>();
    Platform::ML::Primitives::narrow(single, halves.mutableDataPointer<Float16>(), count);
    // Snapshot taken before the call, because the wrapped filter may rewrite `halves` in place.
    rounded_.assign(halves.values<Float16>().begin(), halves.values<Float16>().end());
    const auto filtered = filter_->filterLogits(halves, tokens);
    const auto result = filtered.values<Float16>();
    for (std::int64_t i = 0; i < count; ++i) {
        // Comparing bits rather than values keeps an untouched NaN from counting as a change,
        // since NaN never equals itself.
        if (std::bit_cast<std::uint16_t>(result[i]) != std::bit_cast<std::uint16_t>(rounded_[i])) {
            single[i] = static_cast<float>(result[i]);
        }
    }
    return logits;
}

}  // namespace Sablon
