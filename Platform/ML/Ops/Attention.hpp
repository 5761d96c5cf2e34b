#pragma once

#include <cstdint>
#include <vector>

namespace Platform::ML::Ops {

struct AttentionShape {
    std::int64_t queries = 0;
    std::int64_t keys = 0;
    std::int64_t heads = 0;
    std::int64_t headDim = 0;
};

// Unmasked multi-head scaled dot-product attention over whole sequences (the encoder's): for each head
// h, out_h = softmax(q_h · k_hᵀ / √headDim) · v_h. q, k, v and out are row-major with the given row
// strides, head h in columns h·headDim onwards. `scores` is scratch that grows to
// min(queries, 256) × keys.
void attention(const AttentionShape& shape, const float* q, std::int64_t ldq, const float* k, std::int64_t ldk,
               const float* v, std::int64_t ldv, float* out, std::int64_t ldo, std::vector<float>& scores);

}  // namespace Platform::ML::Ops
