#pragma once

#include <cstdint>
#include <string>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Primitives/InstructionSet.hpp"

namespace Platform::ML::Primitives {

// Rows of x a small-GEMM kernel takes at once; its sums stay in registers.
inline constexpr std::int64_t smallGemmRows = 8;

// One instruction set's inner loops, all on the calling thread. The public primitives split work
// between threads and call the best table this processor runs.
struct Kernels {
    InstructionSet instructionSet = InstructionSet::baseline;

    void (*widen)(const Float16* source, float* destination, std::int64_t count) = nullptr;
    // Rounds to nearest even, as the hardware conversion does.
    void (*narrow)(const float* source, Float16* destination, std::int64_t count) = nullptr;

    // y = A · x for a row-major half-precision matrix (rows × columns, row stride lda).
    void (*gemvHalf)(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                     float* y) = nullptr;
    // y[r · ldy + o] = Σ_c A[o][c] · x[r · ldx + c] for xRows ≤ smallGemmRows rows of x: each row of A
    // is read from memory once for all of them, and each row of y gets gemvHalf's sums in its order.
    void (*gemmHalfSmall)(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                          std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) = nullptr;
    // y[n · ldy + c] = Σ_r A[r][c] · x[n · ldx + r] for xRows rows of x: each row of A is widened once
    // for a group of rows of x, and each row of y gets the sums it gets alone. y is overwritten.
    void (*gemmHalfTransposedSmall)(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                                    const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) = nullptr;
    // y[r · ldy + o] = Σ_c A[o][c] · x[r · ldx + c] for xRows ≤ smallGemmRows rows of x and the first
    // `rows` rows of A in panels of 32 (HalfPanels.hpp): each sum is one fused multiply-add per column
    // in order of the columns, starting from zero, so every table gives the same bits.
    void (*multiplyHalfPanels)(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x,
                               std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) = nullptr;

    void (*exponential)(const float* values, float* results, std::int64_t count) = nullptr;
    void (*errorFunction)(const float* values, float* results, std::int64_t count) = nullptr;
    void (*softmax)(float* values, std::int64_t count) = nullptr;

    // Bfloat16 products (BFloat16Gemm.hpp); null without AVX512-BF16. Rows of A rounded to bfloat16
    // and padded with zeros to `packedColumns`:
    void (*packBFloat16Rows)(const float* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             std::uint16_t* packed, std::int64_t packedColumns) = nullptr;
    // B in column panels, rounded the same way: B = X for X depth × columns (row stride ldx), or B = Xᵀ
    // for X columns × depth; padding is zero.
    void (*packBFloat16Panels)(const float* x, std::int64_t depth, std::int64_t columns, std::int64_t ldx,
                               std::uint16_t* panels) = nullptr;
    void (*packBFloat16TransposedPanels)(const float* x, std::int64_t columns, std::int64_t depth, std::int64_t ldx,
                                         std::uint16_t* panels) = nullptr;
    // C = A · B or C += A · B for rounded rows of A (read in whole groups of sixteen: the buffer must
    // hold them) and B in column panels.
    void (*multiplyBFloat16)(const std::uint16_t* a, std::int64_t rows, std::int64_t packedDepth,
                             const std::uint16_t* panels, std::int64_t columns, float* c, std::int64_t ldc,
                             bool accumulate) = nullptr;

    // Int8 products (Int8Gemm.hpp). Rows of x rounded to int8 with one symmetric scale each (the row's
    // largest magnitude over 127), stored plus 128 as unsigned bytes: the operand the VNNI dot product
    // takes unsigned.
    void (*quantizeRows)(const float* x, std::int64_t rows, std::int64_t columns, std::int64_t ldx, std::uint8_t* q,
                         std::int64_t ldq, float* scales) = nullptr;
    // C[i][r] = xScales[i] · aScales[r] · Σ_c A[r][c] · (X[i][c] − 128), or C += that with `accumulate`, for
    // row-major int8 A (aRows × columns) whose row sums are aSums, and X (xRows × columns) from
    // quantizeRows. The integer sums are exact, so every table gives the same result.
    void (*multiplyInt8)(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda,
                         const float* aScales, const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows,
                         std::int64_t ldx, const float* xScales, float* c, std::int64_t ldc, bool accumulate) = nullptr;
    // The same for many rows of X (row stride packedDepth, a multiple of four) against A packed in
    // panels of 32 rows: each lane of a panel holds four neighbouring depths of one row of A, the
    // operand order of the dot-product instruction, padding zero. X is read in groups of sixteen rows:
    // its buffer must hold whole groups. Null without AVX512-VNNI.
    void (*multiplyInt8Panels)(const std::uint8_t* x, std::int64_t xRows, std::int64_t packedDepth,
                               const float* xScales, const std::int8_t* panels, const float* aScales,
                               const std::int32_t* aSums, std::int64_t aRows, float* c, std::int64_t ldc,
                               bool accumulate) = nullptr;
};

// The table of one instruction set, or null when this processor lacks it.
const Kernels* kernelsFor(InstructionSet instructionSet);

// The table the primitives use: the newest family this processor runs, capped by the environment's
// SABLON_ISA (a family's name) when set; chosen at the first call. Throws InstructionSetError while
// SABLON_ISA names an unknown family or one the processor lacks.
const Kernels& activeKernels();

// The family in use as the front ends report it: "avx2, capped by SABLON_ISA=avx2", "avx512-bf16", or
// why SABLON_ISA rules every family out.
std::string activeKernelsDescription();

// Makes a family this processor runs the one in use, for comparing families within one process.
// Products running meanwhile may mix the two tables. Throws InstructionSetError for a family it lacks.
void useKernels(InstructionSet instructionSet);

}  // namespace Platform::ML::Primitives
