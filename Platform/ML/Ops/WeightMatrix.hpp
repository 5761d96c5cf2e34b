#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Primitives/HalfPanels.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"

namespace Platform::ML::Ops {

// A linear layer's matrix W (rows × columns: outputs × inputs, the checkpoint layout): half precision
// as stored; or laid out in panels for the few rows of a decoder step; or rounded to int8 with a scale
// per row. Products take the panels or the int8 values when there are some, and the stored
// half-precision values may then be gone.
struct WeightMatrix {
    std::span<const Float16> halves;
    std::int64_t rows = 0, columns = 0;
    std::optional<Primitives::Int8Matrix> int8;
    std::optional<Primitives::HalfPanels> panels;
};

}  // namespace Platform::ML::Ops
