#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

namespace Platform::ML::Primitives {

// The kernel families in order of preference: a processor runs the last one it supports. Each needs
// AVX2 and those before it, except that AVX-VNNI (the 256-bit int8 dot products) is not needed by the
// AVX-512 families, which have their own. The programs themselves only assume x86-64-v2; a family's
// kernels run only where the processor reports it.
enum class InstructionSet {
    baseline,    // x86-64-v2: SSE4.2, scalar code
    avx2,        // AVX2, FMA and F16C
    avxVnni,     // AVX2 with the 256-bit int8 dot products
    avx512,      // AVX-512 F, BW, DQ and VL
    avx512Vnni,  // AVX-512 with the int8 dot products
    avx512Bf16,  // AVX-512 VNNI with the bfloat16 dot products
    amx,         // AVX-512 BF16 with the tiles of int8 and bfloat16 products (AMX)
};

inline constexpr InstructionSet allInstructionSets[] = {InstructionSet::baseline,   InstructionSet::avx2,
                                                        InstructionSet::avxVnni,    InstructionSet::avx512,
                                                        InstructionSet::avx512Vnni, InstructionSet::avx512Bf16,
                                                        InstructionSet::amx};

// Whether this processor (and its operating system) runs the family's instructions.
bool processorSupports(InstructionSet instructionSet);

std::string_view nameOf(InstructionSet instructionSet);

// Why a named cap cannot be used: the name is unknown, or the processor lacks the family.
class InstructionSetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The newest family this processor runs, no newer than the one named by `cap` (nameOf's names) when
// given. Throws InstructionSetError for an unknown name or a family the processor lacks.
InstructionSet newestInstructionSet(std::optional<std::string_view> cap = std::nullopt);

}  // namespace Platform::ML::Primitives
