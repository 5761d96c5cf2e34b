/*
 * Decides which kernel family the processor can run, from CPUID bits, compiler built-ins and, for
 * the tiles, a request to the operating system. processorSupports builds each family above
 * baseline on the checks of an earlier one by calling itself. newestInstructionSet turns an
 * optional cap into an end position in allInstructionSets and searches backwards from there, so
 * the order of that array is the order of preference.
 */
#include "Platform/ML/Primitives/InstructionSet.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include <cpuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::ML::Primitives {

namespace {

// Read from CPUID: clang's __builtin_cpu_supports does not know "f16c".
bool f16cSupported() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor has no such leaf; the feature then counts as absent
    // and the registers are not looked at.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

// Leaf 7, sub-leaf 1, EAX bit 4; not every compiler's __builtin_cpu_supports knows it.
bool avxVnniSupported() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && (eax & (1u << 4)) != 0;
}

// Leaf 7, EDX bits 22 (bfloat16), 24 (tiles) and 25 (int8); Linux hands out the tiles' register state
// only to a process that asks.
bool amxSupported() {
    constexpr unsigned features = (1u << 22) | (1u << 24) | (1u << 25);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) || (edx & features) != features) return false;
    constexpr long requestPermission = 0x1023;  // ARCH_REQ_XCOMP_PERM
    constexpr long tileData = 18;               // XFEATURE_XTILEDATA
    // A static local, so the request is made at most once per process, by the first check that
    // gets this far; a refusal is remembered as well.
    static const bool permitted = ::syscall(SYS_arch_prctl, requestPermission, tileData) == 0;
    return permitted;
}

}  // namespace

bool processorSupports(InstructionSet instructionSet) {
    // The AVX checks also ask whether the operating system saves the wider registers.
    switch (instructionSet) {
        case InstructionSet::baseline: return true;
        case InstructionSet::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16cSupported();
        case InstructionSet::avxVnni:
            return processorSupports(InstructionSet::avx2) && avxVnniSupported();
        case InstructionSet::avx512:
            return processorSupports(InstructionSet::avx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl");
        case InstructionSet::avx512Vnni:
            return processorSupports(InstructionSet::avx512) && __builtin_cpu_supports("avx512vnni");
        case InstructionSet::avx512Bf16:
            return processorSupports(InstructionSet::avx512Vnni) && __builtin_cpu_supports("avx512bf16");
        // The && matters: the permission is requested only after the whole chain down to avx2 has
        // passed.
        case InstructionSet::amx: return processorSupports(InstructionSet::avx512Bf16) && amxSupported();
    }
    return false;
}

std::string_view nameOf(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::baseline: return "baseline";
        case InstructionSet::avx2: return "avx2";
        case InstructionSet::avxVnni: return "avx-vnni";
        case InstructionSet::avx512: return "avx512";
        case InstructionSet::avx512Vnni: return "avx512-vnni";
        case InstructionSet::avx512Bf16: return "avx512-bf16";
        case InstructionSet::amx: return "amx";
    }
    return "unknown";
}

InstructionSet newestInstructionSet(std::optional<std::string_view> cap) {
    auto last = std::end(allInstructionSets);
    if (cap) {
        const auto named = std::find_if(std::begin(allInstructionSets), last,
                                        [&](InstructionSet family) { return nameOf(family) == *cap; });
        if (named == last) {
            std::string names;
            for (const auto family : allInstructionSets) names += (names.empty() ? "" : ", ") + std::string(nameOf(family));
            throw InstructionSetError("\"" + std::string(*cap) + "\" names no instruction set; use one of " + names);
        }
        if (!processorSupports(*named)) {
            // The inner call passes no cap, so it cannot reach this branch again.
            throw InstructionSetError("this processor lacks " + std::string(*cap) + " (the newest it runs is " +
                                      std::string(nameOf(newestInstructionSet())) + ")");
        }
        // last is an exclusive end, so the named family stays a candidate: "avx2" at index 1 sets
        // last to index 2. Its support was checked just above, so the loop returns it at the first
        // step.
        last = named + 1;
    }
    // Families are not nested everywhere (an AVX-512 processor may lack AVX-VNNI): the newest supported.
    for (auto family = last; family != std::begin(allInstructionSets); --family) {
        // family points one past the candidate, which lets the loop test the first entry and stop
        // without stepping before the array.
        if (processorSupports(*(family - 1))) return *(family - 1);
    }
    return InstructionSet::baseline;
}

}  // namespace Platform::ML::Primitives
