#pragma once

#include <cstdint>

// Compiled for AMX (tiles and their int8 and bfloat16 products) alone; reached only through the kernel
// table (Kernels.hpp). Rows of the left operand are read in whole groups of sixteen.
namespace Platform::ML::Primitives::Amx {

void multiplyBFloat16(const std::uint16_t* a, std::int64_t rows, std::int64_t packedDepth, const std::uint16_t* panels,
                      std::int64_t columns, float* c, std::int64_t ldc, bool accumulate);

void multiplyPanels(const std::uint8_t* x, std::int64_t xRows, std::int64_t packedDepth, const float* xScales,
                    const std::int8_t* panels, const float* aScales, const std::int32_t* aSums, std::int64_t aRows,
                    float* c, std::int64_t ldc, bool accumulate);

}  // namespace Platform::ML::Primitives::Amx
