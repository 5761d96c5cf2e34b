#include "Platform/ML/Primitives/Kernels/AvxVnniKernels.hpp"

#include <immintrin.h>

// Built with AVX2 and AVX-VNNI. Nothing here may call an inline function or template of a shared
// header: the linker could keep this file's copy of it for every caller, baseline ones included.
namespace Platform::ML::Primitives::AvxVnni {

namespace {

constexpr std::int64_t stepBytes = 32;

inline __m256i widenWeights(__m256i bytes) { return bytes; }
inline __m256i widenActivations(__m256i bytes) { return bytes; }
inline __m256i loadWeights(const std::int8_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}
inline __m256i loadActivations(const std::uint8_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}
inline __m256i multiplyAdd(__m256i sum, __m256i x, __m256i a) { return _mm256_dpbusd_avx_epi32(sum, x, a); }

#include "Platform/ML/Primitives/Kernels/Int8Tiles256.inc"

}  // namespace

void multiplyInt8(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda, const float* aScales,
                  const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows, std::int64_t ldx,
                  const float* xScales, float* c, std::int64_t ldc, bool accumulate) {
    multiplyTiles(a, aRows, columns, lda, aScales, aSums, x, xRows, ldx, xScales, c, ldc, accumulate);
}

}  // namespace Platform::ML::Primitives::AvxVnni
