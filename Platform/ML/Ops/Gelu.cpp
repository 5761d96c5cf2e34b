/*
 * Applies GELU in place, in blocks small enough for a stack buffer. Short arrays stay on the
 * calling thread and longer ones are divided among the pool's threads; elements are independent,
 * so the parts need no coordination.
 */
#include "Platform/ML/Ops/Gelu.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/VectorMath.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Ops {

namespace {

void geluRange(float* values, std::int64_t count) {
    constexpr std::int64_t block = 256;
    constexpr float inverseSqrt2 = 0.70710678118654752f;
    // Holds the error function's argument and then its result, because the original x is still
    // needed as a factor afterwards.
    float erfs[block];
    for (std::int64_t start = 0; start < count; start += block) {
        const auto length = std::min(block, count - start);
        auto* x = values + start;
        for (std::int64_t i = 0; i < length; ++i) erfs[i] = x[i] * inverseSqrt2;
        Primitives::errorFunction(erfs, erfs, length);
        for (std::int64_t i = 0; i < length; ++i) x[i] = 0.5f * x[i] * (1.0f + erfs[i]);
    }
}

// Below this a second thread costs more than it saves.
constexpr std::int64_t parallelThreshold = 1 << 16;

}  // namespace

void gelu(float* values, std::int64_t count) {
    auto& pool = Primitives::WorkerPool::current();
    if (count < parallelThreshold) {
        geluRange(values, count);
        return;
    }
    const std::int64_t parts = 4 * pool.threadCount();
    const std::int64_t partLength = (count + parts - 1) / parts;
    pool.parallelFor(parts, [&](std::int64_t part) {
        // Clamped because the rounded-up part length can pass the end, leaving late parts short or
        // empty.
        const auto first = std::min(count, part * partLength);
        geluRange(values + first, std::min(partLength, count - first));
    });
}

}  // namespace Platform::ML::Ops
