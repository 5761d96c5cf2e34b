#pragma once

#include <cstdint>

// Compiled for AMX (tiles and their int8 products) alone; reached only through the kernel table
// (Kernels.hpp).
namespace Platform::ML::Primitives::Amx {

void multiplyPanels(const std::uint8_t* x, std::int64_t xRows, std::int64_t packedDepth, const float* xScales,
                    const std::int8_t* panels, const float* aScales, const std::int32_t* aSums, std::int64_t aRows,
                    float* c, std::int64_t ldc, bool accumulate);

}  // namespace Platform::ML::Primitives::Amx
