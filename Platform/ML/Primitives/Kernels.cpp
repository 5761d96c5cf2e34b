/*
 * Binds each instruction set to a constant table of function pointers and decides which table the
 * process runs. Tables mix families: a newer one borrows an older family's kernel wherever it has
 * none of its own, so callers go through one pointer and never test the processor themselves. The
 * choice lives in one atomic pointer, filled by the first call that needs it or by an explicit
 * switch. Both routes, and the lookup by family, end in the same switch over the constant tables.
 */
#include "Platform/ML/Primitives/Kernels.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/ML/Primitives/Kernels/AmxKernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx2Kernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx512Bf16Kernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx512Kernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx512VnniKernels.hpp"
#include "Platform/ML/Primitives/Kernels/AvxVnniKernels.hpp"
#include "Platform/ML/Primitives/Kernels/BaselineKernels.hpp"

namespace Platform::ML::Primitives {

namespace {

// A family without a kind of kernel leaves its field null.
constexpr Kernels baselineKernels{
    .instructionSet = InstructionSet::baseline,
    .widen = Baseline::widen,
    .narrow = Baseline::narrow,
    .gemvHalf = Baseline::gemvHalf,
    .gemmHalfSmall = Baseline::gemmHalfSmall,
    .gemmHalfTransposedSmall = Baseline::gemmHalfTransposedSmall,
    .multiplyHalfPanels = Baseline::multiplyHalfPanels,
    .exponential = Baseline::exponential,
    .errorFunction = Baseline::errorFunction,
    .softmax = Baseline::softmax,
    .quantizeRows = Baseline::quantizeRows,
    .multiplyInt8 = Baseline::multiplyInt8,
};

// Sets no bfloat16 or int8 panel kernels, so those fields stay null and callers must test them
// before use.
constexpr Kernels avx2Kernels{
    .instructionSet = InstructionSet::avx2,
    .widen = Avx2::widen,
    .narrow = Avx2::narrow,
    .gemvHalf = Avx2::gemvHalf,
    .gemmHalfSmall = Avx2::gemmHalfSmall,
    .gemmHalfTransposedSmall = Avx2::gemmHalfTransposedSmall,
    .multiplyHalfPanels = Avx2::multiplyHalfPanels,
    .exponential = Avx2::exponential,
    .errorFunction = Avx2::errorFunction,
    .softmax = Avx2::softmax,
    .quantizeRows = Avx2::quantizeRows,
    .multiplyInt8 = Avx2::multiplyInt8,
};

// The AVX2 table with one kernel replaced, the row-major int8 product. Rows are still quantized by
// the AVX2 kernel, so both products must read the same offset-by-128 bytes.
constexpr Kernels avxVnniKernels{
    .instructionSet = InstructionSet::avxVnni,
    .widen = Avx2::widen,
    .narrow = Avx2::narrow,
    .gemvHalf = Avx2::gemvHalf,
    .gemmHalfSmall = Avx2::gemmHalfSmall,
    .gemmHalfTransposedSmall = Avx2::gemmHalfTransposedSmall,
    .multiplyHalfPanels = Avx2::multiplyHalfPanels,
    .exponential = Avx2::exponential,
    .errorFunction = Avx2::errorFunction,
    .softmax = Avx2::softmax,
    .quantizeRows = Avx2::quantizeRows,
    .multiplyInt8 = AvxVnni::multiplyInt8,
};

// The half-precision kernels move to 512-bit versions, while exponential, error function, softmax
// and both int8 kernels stay with AVX2. A processor given this table must therefore run AVX2 code
// as well.
constexpr Kernels avx512Kernels{
    .instructionSet = InstructionSet::avx512,
    .widen = Avx512::widen,
    .narrow = Avx512::narrow,
    .gemvHalf = Avx512::gemvHalf,
    .gemmHalfSmall = Avx512::gemmHalfSmall,
    .gemmHalfTransposedSmall = Avx512::gemmHalfTransposedSmall,
    .multiplyHalfPanels = Avx512::multiplyHalfPanels,
    .exponential = Avx2::exponential,
    .errorFunction = Avx2::errorFunction,
    .softmax = Avx2::softmax,
    .quantizeRows = Avx2::quantizeRows,
    .multiplyInt8 = Avx2::multiplyInt8,
};

// The first table with an int8 panel product, which is what makes packing a matrix into panels of
// 32 rows worthwhile.
constexpr Kernels avx512VnniKernels{
    .instructionSet = InstructionSet::avx512Vnni,
    .widen = Avx512::widen,
    .narrow = Avx512::narrow,
    .gemvHalf = Avx512::gemvHalf,
    .gemmHalfSmall = Avx512::gemmHalfSmall,
    .gemmHalfTransposedSmall = Avx512::gemmHalfTransposedSmall,
    .multiplyHalfPanels = Avx512::multiplyHalfPanels,
    .exponential = Avx2::exponential,
    .errorFunction = Avx2::errorFunction,
    .softmax = Avx2::softmax,
    .quantizeRows = Avx512Vnni::quantizeRows,
    .multiplyInt8 = Avx512Vnni::multiplyInt8,
    .multiplyInt8Panels = Avx512Vnni::multiplyPanels,
};

// The three bfloat16 packers and their product come as a set: the product reads exactly the layout
// the packers write, so a change to one must be carried to the others.
constexpr Kernels avx512Bf16Kernels{
    .instructionSet = InstructionSet::avx512Bf16,
    .widen = Avx512::widen,
    .narrow = Avx512::narrow,
    .gemvHalf = Avx512::gemvHalf,
    .gemmHalfSmall = Avx512::gemmHalfSmall,
    .gemmHalfTransposedSmall = Avx512::gemmHalfTransposedSmall,
    .multiplyHalfPanels = Avx512::multiplyHalfPanels,
    .exponential = Avx2::exponential,
    .errorFunction = Avx2::errorFunction,
    .softmax = Avx2::softmax,
    .packBFloat16Rows = Avx512Bf16::packRows,
    .packBFloat16Panels = Avx512Bf16::packPanels,
    .packBFloat16TransposedPanels = Avx512Bf16::packTransposedPanels,
    .multiplyBFloat16 = Avx512Bf16::multiplyPacked,
    .quantizeRows = Avx512Vnni::quantizeRows,
    .multiplyInt8 = Avx512Vnni::multiplyInt8,
    .multiplyInt8Panels = Avx512Vnni::multiplyPanels,
};

// Only the two tile products are new. They read buffers packed by the AVX512-BF16 kernels and rows
// quantized by the VNNI one, so those layouts are shared between families. The int8 tile product
// hands depths that are not a multiple of 64 to the VNNI panel kernel: 128 runs in tiles, 96 does
// not.
constexpr Kernels amxKernels{
    .instructionSet = InstructionSet::amx,
    .widen = Avx512::widen,
    .narrow = Avx512::narrow,
    .gemvHalf = Avx512::gemvHalf,
    .gemmHalfSmall = Avx512::gemmHalfSmall,
    .gemmHalfTransposedSmall = Avx512::gemmHalfTransposedSmall,
    .multiplyHalfPanels = Avx512::multiplyHalfPanels,
    .exponential = Avx2::exponential,
    .errorFunction = Avx2::errorFunction,
    .softmax = Avx2::softmax,
    .packBFloat16Rows = Avx512Bf16::packRows,
    .packBFloat16Panels = Avx512Bf16::packPanels,
    .packBFloat16TransposedPanels = Avx512Bf16::packTransposedPanels,
    .multiplyBFloat16 = Amx::multiplyBFloat16,
    .quantizeRows = Avx512Vnni::quantizeRows,
    .multiplyInt8 = Avx512Vnni::multiplyInt8,
    .multiplyInt8Panels = Amx::multiplyPanels,
};

// Does not ask whether the processor can run the table; callers establish that first. The tables
// are constants of static storage, so the reference stays valid for the life of the process.
const Kernels& tableOf(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::baseline: return baselineKernels;
        case InstructionSet::avx2: return avx2Kernels;
        case InstructionSet::avxVnni: return avxVnniKernels;
        case InstructionSet::avx512: return avx512Kernels;
        case InstructionSet::avx512Vnni: return avx512VnniKernels;
        case InstructionSet::avx512Bf16: return avx512Bf16Kernels;
        case InstructionSet::amx: return amxKernels;
    }
    // Reached only by a value outside the cases above; without it such a value would run off the
    // end of the function.
    return baselineKernels;
}

}  // namespace

const Kernels* kernelsFor(InstructionSet instructionSet) {
    return processorSupports(instructionSet) ? &tableOf(instructionSet) : nullptr;
}

namespace {

// Null until the first use reads SABLON_ISA.
std::atomic<const Kernels*> active{nullptr};

}  // namespace

const Kernels& activeKernels() {
    // The usual path once a table is set: one load and no look at the environment.
    if (const auto* kernels = active.load(std::memory_order_acquire)) return *kernels;
    const char* cap = std::getenv("SABLON_ISA");
    const Kernels* chosen = nullptr;
    try {
        // An empty SABLON_ISA counts as unset, so it sets no cap.
        chosen = &tableOf(newestInstructionSet(cap && *cap ? std::optional<std::string_view>(cap) : std::nullopt));
    } catch (const InstructionSetError& error) {
        // Names the variable in front of the reason. Nothing has been stored by now, so the next
        // call reads the environment and tries again.
        throw InstructionSetError("SABLON_ISA: " + std::string(error.what()));
    }
    const Kernels* expected = nullptr;
    // Stores only if the pointer is still null. When two threads make the first call together, or
    // useKernels gets in between, the earlier store stands.
    active.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel);
    // Loads again instead of returning the local choice, because another thread's table may have
    // won.
    return *active.load(std::memory_order_acquire);
}

std::string activeKernelsDescription() {
    try {
        // Asking for the description makes the choice if nothing has made it yet.
        const auto name = std::string(nameOf(activeKernels().instructionSet));
        const char* cap = std::getenv("SABLON_ISA");
        return cap && *cap ? name + ", capped by SABLON_ISA=" + cap : name;
    } catch (const InstructionSetError& error) {
        // A failed choice becomes text, so a front end can report it without catching: "none,
        // SABLON_ISA: " and then the reason.
        return std::string("none, ") + error.what();
    }
}

// Checks before storing, so a refused family leaves the current table in place. Called before any
// product, it also settles the first choice, and activeKernels then returns this table without
// applying the cap.
void useKernels(InstructionSet instructionSet) {
    if (!processorSupports(instructionSet)) {
        throw InstructionSetError("this processor lacks " + std::string(nameOf(instructionSet)));
    }
    active.store(&tableOf(instructionSet), std::memory_order_release);
}

}  // namespace Platform::ML::Primitives
