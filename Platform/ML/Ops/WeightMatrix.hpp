#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"

namespace Platform::ML::Ops {

// A linear layer's matrix W (rows × columns: outputs × inputs, the checkpoint layout): half precision
// as stored, or rounded to int8 with a scale per row, in which case products take that and the
// half-precision values may be gone.
struct WeightMatrix {
    std::span<const Float16> halves;
    std::int64_t rows = 0, columns = 0;
    std::optional<Primitives::Int8Matrix> int8;
};

}  // namespace Platform::ML::Ops
