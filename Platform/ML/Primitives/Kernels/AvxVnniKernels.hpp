#pragma once

#include <cstdint>

// Compiled for this instruction set alone; reached only through the kernel table (Kernels.hpp). Rows
// are quantized by the AVX2 kernel.
namespace Platform::ML::Primitives::AvxVnni {

void multiplyInt8(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda, const float* aScales,
                  const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows, std::int64_t ldx,
                  const float* xScales, float* c, std::int64_t ldc, bool accumulate);

}  // namespace Platform::ML::Primitives::AvxVnni
