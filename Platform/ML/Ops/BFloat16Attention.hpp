#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Ops/Attention.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"

namespace Platform::ML::Ops {

// Working memory of bfloat16 attention, kept between calls: each head's keys and values as product
// panels, and one block of query rows' operands and scores per thread.
struct BFloat16AttentionScratch {
    struct Block {
        std::vector<std::uint16_t> queries, probabilities;
        std::vector<float> scores;
    };
    std::vector<Primitives::BFloat16Panels> keys, values;
    std::vector<Block> blocks;
};

// The attention of Attention.hpp with bfloat16 operands (AVX512-BF16 only) and single-precision sums and
// softmax. Each task takes one head and a block of query rows through scores, softmax and the product
// with the values, so its scores never leave the caches.
void attentionBFloat16(const AttentionShape& shape, const float* q, std::int64_t ldq, const float* k, std::int64_t ldk,
                       const float* v, std::int64_t ldv, float* out, std::int64_t ldo,
                       BFloat16AttentionScratch& scratch);

}  // namespace Platform::ML::Ops
