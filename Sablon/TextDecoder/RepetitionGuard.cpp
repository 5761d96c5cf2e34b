/*
 * Tests the tail of a token list for a loop by trying run lengths from 1 upwards and comparing
 * whole blocks backwards from the end.
 */
#include "Sablon/TextDecoder/RepetitionGuard.hpp"

#include <algorithm>

namespace Sablon {

namespace {

constexpr std::size_t longestRun = 16;
constexpr std::size_t fewestRepeats = 4;
constexpr std::size_t shortestLoop = 32;

// How many times the last `length` tokens repeat back to back at the end of `tokens`.
std::size_t tailRepeats(std::span<const std::int64_t> tokens, std::size_t length) {
    // Needs length between 1 and tokens.size(), which the caller's loop bounds ensure.
    const auto run = tokens.last(length);
    std::size_t repeats = 1;
    while ((repeats + 1) * length <= tokens.size() &&
           std::equal(run.begin(), run.end(), tokens.end() - static_cast<std::ptrdiff_t>((repeats + 1) * length))) {
        ++repeats;
    }
    return repeats;
}

}  // namespace

bool endsInRepetitionLoop(std::span<const std::int64_t> tokens) {
    if (tokens.size() < shortestLoop) return false;
    for (std::size_t length = 1; length <= std::min(longestRun, tokens.size() / fewestRepeats); ++length) {
        const auto repeats = tailRepeats(tokens, length);
        // Both limits must hold: a run of 1 token needs 32 repeats, one of 3 needs 11 (33 tokens),
        // and one of 10 needs 4 (40 tokens).
        if (repeats >= fewestRepeats && repeats * length >= shortestLoop) return true;
    }
    return false;
}

}  // namespace Sablon
