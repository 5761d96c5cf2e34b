#include "Platform/ML/Primitives/InstructionSet.hpp"

namespace Platform::ML::Primitives {

bool processorSupports(InstructionSet instructionSet) {
    // The AVX checks also ask whether the operating system saves the wider registers.
    switch (instructionSet) {
        case InstructionSet::baseline: return true;
        case InstructionSet::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
        case InstructionSet::avx512:
            return processorSupports(InstructionSet::avx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl");
        case InstructionSet::avx512Bf16:
            return processorSupports(InstructionSet::avx512) && __builtin_cpu_supports("avx512bf16");
    }
    return false;
}

std::string_view nameOf(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::baseline: return "baseline";
        case InstructionSet::avx2: return "avx2";
        case InstructionSet::avx512: return "avx512";
        case InstructionSet::avx512Bf16: return "avx512-bf16";
    }
    return "unknown";
}

}  // namespace Platform::ML::Primitives
