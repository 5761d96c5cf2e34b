#include "Platform/ML/Primitives/HalfGemv.hpp"

#include <algorithm>

#include <immintrin.h>

#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {

namespace {

inline __m256 load8(const Float16* values) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
}

inline float horizontalSum(__m256 value) {
    const auto pairs = _mm_add_ps(_mm256_castps256_ps128(value), _mm256_extractf128_ps(value, 1));
    const auto twos = _mm_add_ps(pairs, _mm_movehl_ps(pairs, pairs));
    return _mm_cvtss_f32(_mm_add_ss(twos, _mm_shuffle_ps(twos, twos, 1)));
}

// Four rows at a time share each load of x.
void fourRows(const Float16* a, std::int64_t columns, std::int64_t lda, const float* x, float* y) {
    const Float16* rows[4] = {a, a + lda, a + 2 * lda, a + 3 * lda};
    __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    std::int64_t c = 0;
    for (; c + 8 <= columns; c += 8) {
        const auto xs = _mm256_loadu_ps(x + c);
        for (int r = 0; r < 4; ++r) sums[r] = _mm256_fmadd_ps(load8(rows[r] + c), xs, sums[r]);
    }
    for (int r = 0; r < 4; ++r) {
        float sum = horizontalSum(sums[r]);
        for (std::int64_t tail = c; tail < columns; ++tail) sum += static_cast<float>(rows[r][tail]) * x[tail];
        y[r] = sum;
    }
}

void oneRow(const Float16* row, std::int64_t columns, const float* x, float* y) {
    auto sums = _mm256_setzero_ps();
    std::int64_t c = 0;
    for (; c + 8 <= columns; c += 8) sums = _mm256_fmadd_ps(load8(row + c), _mm256_loadu_ps(x + c), sums);
    float sum = horizontalSum(sums);
    for (; c < columns; ++c) sum += static_cast<float>(row[c]) * x[c];
    *y = sum;
}

void rowRange(const Float16* a, std::int64_t first, std::int64_t last, std::int64_t columns, std::int64_t lda,
              const float* x, float* y) {
    auto r = first;
    for (; r + 4 <= last; r += 4) fourRows(a + r * lda, columns, lda, x, y + r);
    for (; r < last; ++r) oneRow(a + r * lda, columns, x, y + r);
}

// Below this many weights a product is over before a second thread could help.
constexpr std::int64_t parallelThreshold = 1 << 20;

}  // namespace

void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y) {
    auto& pool = WorkerPool::shared();
    if (rows * columns < parallelThreshold || pool.threadCount() < 2) {
        rowRange(a, 0, rows, columns, lda, x, y);
        return;
    }
    // Parts of whole groups of four rows, a few per thread so that a slow thread does not hold the rest.
    const std::int64_t parts = 4 * pool.threadCount();
    const std::int64_t partRows = ((rows + parts - 1) / parts + 3) / 4 * 4;
    pool.parallelFor(parts, [&](std::int64_t part) {
        const auto first = std::min(rows, part * partRows);
        rowRange(a, first, std::min(rows, first + partRows), columns, lda, x, y);
    });
}

void gemvHalfTransposed(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                        float* y) {
    for (std::int64_t c = 0; c < columns; ++c) y[c] = 0.0f;
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* row = a + r * lda;
        const auto weight = _mm256_set1_ps(x[r]);
        std::int64_t c = 0;
        for (; c + 8 <= columns; c += 8) {
            _mm256_storeu_ps(y + c, _mm256_fmadd_ps(load8(row + c), weight, _mm256_loadu_ps(y + c)));
        }
        for (; c < columns; ++c) y[c] += static_cast<float>(row[c]) * x[r];
    }
}

}  // namespace Platform::ML::Primitives
