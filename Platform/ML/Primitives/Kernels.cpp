/*
 * Binds each instruction set to a constant table of function pointers and picks a table for the
 * processor at run time. A newer set's table reuses kernels of older sets where it has none of its
 * own, and holds null where a product has no kernel, so callers must test those entries.
 * kernelsFor checks the processor before handing out a table, while bestKernels tries the sets
 * from the last listed to the first and keeps its choice for the rest of the program.
 */
#include "Platform/ML/Primitives/Kernels.hpp"

#include "Platform/ML/Primitives/Kernels/AmxKernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx2Kernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx512Bf16Kernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx512Kernels.hpp"
#include "Platform/ML/Primitives/Kernels/Avx512VnniKernels.hpp"
#include "Platform/ML/Primitives/Kernels/AvxVnniKernels.hpp"
#include "Platform/ML/Primitives/Kernels/BaselineKernels.hpp"

namespace Platform::ML::Primitives {

namespace {

// Each table lists: widen, narrow, gemvHalf, gemmHalfSmall, gemmHalfTransposedSmall, multiplyHalfPanels,
// exponential, errorFunction, softmax, the four bfloat16 kernels, quantizeRows, multiplyInt8 and
// multiplyInt8Panels.
constexpr Kernels baselineKernels{InstructionSet::baseline, Baseline::widen, Baseline::narrow, Baseline::gemvHalf,
                                  Baseline::gemmHalfSmall, Baseline::gemmHalfTransposedSmall, Baseline::multiplyHalfPanels,
                                  Baseline::exponential, Baseline::errorFunction, Baseline::softmax, nullptr, nullptr,
                                  nullptr, nullptr, Baseline::quantizeRows, Baseline::multiplyInt8, nullptr};

// Entries are matched to the fields of Kernels by position. Neighbours such as exponential and
// errorFunction share one signature, so swapping them would still compile and silently call the
// wrong kernel.
constexpr Kernels avx2Kernels{InstructionSet::avx2, Avx2::widen, Avx2::narrow, Avx2::gemvHalf, Avx2::gemmHalfSmall,
                              Avx2::gemmHalfTransposedSmall, Avx2::multiplyHalfPanels, Avx2::exponential,
                              Avx2::errorFunction, Avx2::softmax, nullptr, nullptr, nullptr, nullptr,
                              Avx2::quantizeRows, Avx2::multiplyInt8, nullptr};

// Differs from the avx2 table in multiplyInt8 alone.
constexpr Kernels avxVnniKernels{InstructionSet::avxVnni, Avx2::widen, Avx2::narrow, Avx2::gemvHalf,
                                 Avx2::gemmHalfSmall, Avx2::gemmHalfTransposedSmall, Avx2::multiplyHalfPanels,
                                 Avx2::exponential, Avx2::errorFunction, Avx2::softmax, nullptr, nullptr, nullptr,
                                 nullptr, Avx2::quantizeRows, AvxVnni::multiplyInt8, nullptr};

// The exponential, error function, softmax and int8 entries are the AVX2 ones, so this table needs
// a processor that runs AVX2 and its companions too.
constexpr Kernels avx512Kernels{InstructionSet::avx512, Avx512::widen, Avx512::narrow, Avx512::gemvHalf,
                                Avx512::gemmHalfSmall, Avx512::gemmHalfTransposedSmall, Avx512::multiplyHalfPanels,
                                Avx2::exponential, Avx2::errorFunction, Avx2::softmax, nullptr, nullptr, nullptr,
                                nullptr, Avx2::quantizeRows, Avx2::multiplyInt8, nullptr};

constexpr Kernels avx512VnniKernels{InstructionSet::avx512Vnni, Avx512::widen, Avx512::narrow, Avx512::gemvHalf,
                                    Avx512::gemmHalfSmall, Avx512::gemmHalfTransposedSmall, Avx512::multiplyHalfPanels,
                                    Avx2::exponential, Avx2::errorFunction, Avx2::softmax, nullptr, nullptr, nullptr,
                                    nullptr, Avx512Vnni::quantizeRows, Avx512Vnni::multiplyInt8,
                                    Avx512Vnni::multiplyPanels};

// The three packing kernels and multiplyPacked belong together: the product reads the layout that
// the packing writes.
constexpr Kernels avx512Bf16Kernels{InstructionSet::avx512Bf16, Avx512::widen, Avx512::narrow, Avx512::gemvHalf,
                                    Avx512::gemmHalfSmall, Avx512::gemmHalfTransposedSmall, Avx512::multiplyHalfPanels,
                                    Avx2::exponential, Avx2::errorFunction, Avx2::softmax, Avx512Bf16::packRows,
                                    Avx512Bf16::packPanels, Avx512Bf16::packTransposedPanels,
                                    Avx512Bf16::multiplyPacked, Avx512Vnni::quantizeRows, Avx512Vnni::multiplyInt8,
                                    Avx512Vnni::multiplyPanels};

// The tile products read the layouts of the AVX-512 packing kernels, so a change of layout there
// must be matched in both. Amx::multiplyPanels hands depths that are no multiple of 64 to
// Avx512Vnni::multiplyPanels: a packed depth of 96 leaves 32 and goes there, 128 stays on tiles.
constexpr Kernels amxKernels{InstructionSet::amx, Avx512::widen, Avx512::narrow, Avx512::gemvHalf,
                             Avx512::gemmHalfSmall, Avx512::gemmHalfTransposedSmall, Avx512::multiplyHalfPanels,
                             Avx2::exponential, Avx2::errorFunction, Avx2::softmax, Avx512Bf16::packRows,
                             Avx512Bf16::packPanels, Avx512Bf16::packTransposedPanels, Amx::multiplyBFloat16,
                             Avx512Vnni::quantizeRows, Avx512Vnni::multiplyInt8, Amx::multiplyPanels};

// Does not ask whether the processor can run the table; kernelsFor does that first.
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
    // Reached only for a value outside the enumerators above.
    return baselineKernels;
}

}  // namespace

const Kernels* kernelsFor(InstructionSet instructionSet) {
    // The tables have static storage, so the pointer stays valid for the whole program.
    return processorSupports(instructionSet) ? &tableOf(instructionSet) : nullptr;
}

const Kernels& bestKernels() {
    // The lambda returns Kernels by value, and the static reference keeps that copy alive. Its
    // address therefore differs from the one kernelsFor gives; compare the instructionSet field
    // instead. Initialisation runs once, even with several threads calling.
    static const Kernels& best = [] {
        // Relies on allInstructionSets being ordered from oldest to newest. The index is unsigned,
        // so it runs from the size down to 1 and is used less one, which avoids wrapping below
        // zero.
        for (auto i = std::size(allInstructionSets); i > 0; --i) {
            if (const auto* kernels = kernelsFor(allInstructionSets[i - 1])) return *kernels;
        }
        return baselineKernels;
    }();
    return best;
}

}  // namespace Platform::ML::Primitives
