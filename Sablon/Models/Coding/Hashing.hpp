/*
 * Folds the hashes of several values into one by mixing each into a running seed, so the same
 * values in another order generally give another result.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

namespace Sablon {

// Order-sensitive hashing of record fields and sequences.
inline std::size_t mixedHash(std::size_t seed, std::size_t hash) {
    return seed ^ (hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <typename... Fields>
std::size_t combinedHash(const Fields&... fields) {
    std::size_t seed = 0;
    ((seed = mixedHash(seed, std::hash<Fields>{}(fields))), ...);
    return seed;
}

template <typename Sequence>
std::size_t sequenceHash(const Sequence& sequence) {
    // Starting from the length makes it part of the hash; an empty sequence yields 0.
    std::size_t seed = sequence.size();
    for (const auto& element : sequence) seed = mixedHash(seed, std::hash<std::decay_t<decltype(element)>>{}(element));
    return seed;
}

}  // namespace Sablon
