/*
 * Holds the value type for one timed word, together with its JSON codec and a hash that lets it
 * serve as a key in unordered containers.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon {

// One word of a segment with its times in seconds.
struct WordTiming {
    std::string word{};
    std::vector<std::int64_t> tokens{};
    float start = 0;
    float end = 0;
    float probability = 0;

    // Not clamped: an end before the start gives a negative duration.
    float duration() const { return end - start; }

    // Floats are compared exactly, with no tolerance.
    friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

namespace Coding {

template <>
struct Codec<WordTiming> {
    static Json encode(const WordTiming& word);
    static WordTiming decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon

template <>
struct std::hash<Sablon::WordTiming> {
    std::size_t operator()(const Sablon::WordTiming& word) const;
};
