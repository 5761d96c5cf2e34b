#include "Sablon/LogitsFilters/TimestampDominance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/MultiArray/MultiArrayFill.hpp"
#include "Sablon/LogitsFilters/LogitsValues.hpp"
#include "Platform/ML/Primitives/VectorMath.hpp"

namespace Sablon {

namespace {

using Platform::ML::Float16;
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

float roundedToHalf(float value) { return static_cast<float>(static_cast<Float16>(value)); }

// log Σ e^x over the values; −infinity when every value is −infinity. `scratch` receives the
// exponentials.
float logSumExp(const float* values, std::int64_t count, std::vector<float>& scratch) {
    const float maximum = *std::max_element(values, values + count);
    if (maximum == minusInfinity) return minusInfinity;
    scratch.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) scratch[i] = values[i] - maximum;
    Platform::ML::Primitives::exponential(scratch.data(), scratch.data(), count);
    float sum = 0;
    for (std::int64_t i = 0; i < count; ++i) sum += scratch[i];
    return maximum + std::log(sum);
}

// Single-precision logits away from a tie: whether log Σ e^l over the timestamps beats the best text
// logit answers the rule, since the normaliser both sides subtract cancels. The exact comparison's
// rounding errors stay far below the margin, so only near ties (or NaN) need the whole vocabulary's
// softmax; nothing when the values are too close to tell.
std::optional<bool> clearDominance(std::span<const float> values, std::int64_t offset, std::vector<float>& scratch) {
    const float maxTextLogit = *std::max_element(values.begin(), values.begin() + offset);
    const auto timestamps = static_cast<std::int64_t>(values.size()) - offset;
    const float timestampMass = logSumExp(values.data() + offset, timestamps, scratch);
    const float difference = timestampMass - maxTextLogit;
    const float margin = 1e-2f + 1e-3f * std::max(std::abs(maxTextLogit), std::abs(timestampMass));
    if (std::abs(difference) > margin) return difference > 0;
    return std::nullopt;
}

}  // namespace

bool sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(const Platform::ML::MultiArray& logits,
                                                        std::int64_t timeTokenBegin) {
    const std::int64_t count = logits.count();
    const bool half = isHalfPrecision(logits);
    if ((!half && logits.dataType() != Platform::ML::MultiArrayDataType::float32) || count == 0) {
        FendralCore::Logging::error("Cannot create `logprobsInputDescriptor`");
        return false;
    }
    const std::int64_t index[] = {0, 0, timeTokenBegin};
    const std::int64_t offset = FendralCore::linearOffset(logits, index);
    if (offset >= count || offset < 0) {
        FendralCore::Logging::error("Cannot create `logSumExpInputDescriptor`");
        return false;
    }
    if (offset == 0) {
        FendralCore::Logging::error("Cannot create `maxTextTokenLogProbInputDescriptor`");
        return false;
    }

    // Reused across steps: the per-token path allocates nothing once warm.
    thread_local std::vector<float> logprobs;
    thread_local std::vector<float> scratch;
    const auto values = singlePrecisionLogits(logits, logprobs);
    if (!half) {
        if (const auto clear = clearDominance(values, offset, scratch)) return *clear;
    }
    if (!half) logprobs.assign(values.begin(), values.end());

    const float normaliser = logSumExp(logprobs.data(), count, scratch);
    if (normaliser == minusInfinity) return false;
    // Half-precision logits are judged in half precision, as the rule states it for them; the engine's
    // single-precision ones in single precision, as the published decoding judges them.
    const auto rounded = [half](float value) { return half ? roundedToHalf(value) : value; };
    // Rounding is monotonic, so the best text log probability is the rounded best text logit's; only
    // the timestamp range needs each log probability rounded before its log-sum-exp.
    const float maxTextLogit = *std::max_element(logprobs.begin(), logprobs.begin() + offset);
    const float maxTextTokenLogProb = rounded(maxTextLogit - normaliser);
    for (std::int64_t i = offset; i < count; ++i) logprobs[i] = rounded(logprobs[i] - normaliser);
    const float timestampLogProb = rounded(logSumExp(logprobs.data() + offset, count - offset, scratch));
    return timestampLogProb > maxTextTokenLogProb;
}

}  // namespace Sablon
