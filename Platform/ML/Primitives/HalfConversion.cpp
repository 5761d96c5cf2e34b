#include "Platform/ML/Primitives/HalfConversion.hpp"

#include <immintrin.h>

namespace Platform::ML::Primitives {

void widen(const Float16* source, float* destination, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const auto halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm256_storeu_ps(destination + i, _mm256_cvtph_ps(halves));
    }
    for (; i < count; ++i) destination[i] = static_cast<float>(source[i]);
}

void narrow(const float* source, Float16* destination, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const auto halves = _mm256_cvtps_ph(_mm256_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), halves);
    }
    for (; i < count; ++i) destination[i] = static_cast<Float16>(source[i]);
}

}  // namespace Platform::ML::Primitives
