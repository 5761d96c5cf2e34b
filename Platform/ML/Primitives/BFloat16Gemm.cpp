/*
 * Converts matrices to bfloat16 panels and multiplies single-precision rows with them. The right
 * operand is packed ahead, by a kernel or element by element, and can serve many products; the
 * left one is rounded block by block inside the product, in parallel. Packing by kernel and the
 * product throw std::logic_error where the active kernels lack bfloat16, whereas building panels
 * by element works without them.
 */
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {

namespace {

// Round to nearest even, as the hardware conversion does; NaN stays NaN.
std::uint16_t toBFloat16(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Dropping the low half could clear a NaN's whole mantissa and make it infinity; setting the
    // quiet bit prevents that: 0x7F800001 gives 0x7FC0.
    if ((bits & 0x7FFFFFFFu) > 0x7F800000u) return static_cast<std::uint16_t>((bits >> 16) | 0x40u);
    // Adding the lowest kept bit sends ties to even: 0x3F808000 stays at 0x3F80, while 0x3F818000
    // goes up to 0x3F82. A carry may run into the exponent, so the largest finite floats become
    // infinity.
    return static_cast<std::uint16_t>((bits + 0x7FFFu + ((bits >> 16) & 1u)) >> 16);
}

const Kernels& bfloat16Kernels() {
    const auto& kernels = activeKernels();
    if (!kernels.multiplyBFloat16) throw std::logic_error("bfloat16 products need AVX512-BF16");
    return kernels;
}

// Rows of A per task: whole tiles of the kernel, few enough that a block of rounded A stays in L2.
constexpr std::int64_t blockRows = 96;

}  // namespace

BFloat16Panels::BFloat16Panels(std::int64_t depth, std::int64_t columns) { reshape(depth, columns); }

void BFloat16Panels::reshape(std::int64_t depth, std::int64_t columns) {
    depth_ = depth;
    columns_ = columns;
    // Columns are rounded up to whole panels, the last one partly unused. Existing elements are
    // not cleared.
    values_.resize(static_cast<std::size_t>((columns + panelWidth - 1) / panelWidth * panelWidth * packedDepth()));
}

void BFloat16Panels::assign(const float* x, std::int64_t depth, std::int64_t columns, std::int64_t ldx) {
    // Fetched before reshaping, so that a throw leaves the panels as they were.
    const auto& kernels = bfloat16Kernels();
    reshape(depth, columns);
    kernels.packBFloat16Panels(x, depth, columns, ldx, values_.data());
}

void BFloat16Panels::assignTransposed(const float* x, std::int64_t columns, std::int64_t depth, std::int64_t ldx) {
    const auto& kernels = bfloat16Kernels();
    reshape(depth, columns);
    kernels.packBFloat16TransposedPanels(x, columns, depth, ldx, values_.data());
}

void BFloat16Panels::set(std::int64_t k, std::int64_t n, float value) {
    const auto panel = n / panelWidth;
    // Within a panel, depths k and k + 1 (k even) of a column sit side by side, as the pairwise
    // products read them. For a panelWidth of 16 and a packed depth of 4, k = 3, n = 18 gives ((1
    // · 2 + 1) · 16 + 2) · 2 + 1 = 101.
    const auto offset = ((panel * packedDepth() / 2 + k / 2) * panelWidth + n % panelWidth) * 2 + k % 2;
    values_[static_cast<std::size_t>(offset)] = toBFloat16(value);
}

BFloat16Panels BFloat16Panels::fromTransposedHalves(const Float16* w, std::int64_t columns, std::int64_t depth) {
    BFloat16Panels panels(depth, columns);
    for (std::int64_t n = 0; n < columns; ++n) {
        // Row n of w becomes column n of the panels, which is the transposition.
        for (std::int64_t k = 0; k < depth; ++k) panels.set(k, n, static_cast<float>(w[n * depth + k]));
    }
    return panels;
}

BFloat16Panels BFloat16Panels::fromFloats(const float* b, std::int64_t depth, std::int64_t columns,
                                          std::int64_t depthStride, std::int64_t columnStride) {
    BFloat16Panels panels(depth, columns);
    for (std::int64_t k = 0; k < depth; ++k) {
        // The two strides let the same loop read either orientation: a columnStride of 1 walks
        // along rows, a depthStride of 1 reads a transposed matrix.
        for (std::int64_t n = 0; n < columns; ++n) panels.set(k, n, b[k * depthStride + n * columnStride]);
    }
    return panels;
}

bool bfloat16ProductsAvailable() { return activeKernels().multiplyBFloat16 != nullptr; }

void gemmBFloat16(std::int64_t m, const float* a, std::int64_t lda, const BFloat16Panels& b, float* c, std::int64_t ldc,
                  bool accumulate, std::vector<std::uint16_t>& scratch) {
    const auto& kernels = bfloat16Kernels();
    const auto depth = b.packedDepth();
    const auto blocks = (m + blockRows - 1) / blockRows;
    // Room for whole blocks, so 100 rows reserve 192; each block rounds into its own stretch and
    // the tasks never overlap.
    scratch.resize(static_cast<std::size_t>(blocks * blockRows * depth));
    WorkerPool::current().parallelFor(blocks, [&](std::int64_t block) {
        const auto first = block * blockRows;
        const auto rows = std::min(blockRows, m - first);
        auto* packed = scratch.data() + first * depth;
        // Reads the true depth but writes rows of the packed depth, so that they line up with the
        // panels.
        kernels.packBFloat16Rows(a + first * lda, rows, b.depth(), lda, packed, depth);
        kernels.multiplyBFloat16(packed, rows, depth, b.data(), b.columns(), c + first * ldc, ldc, accumulate);
    });
}

}  // namespace Platform::ML::Primitives
