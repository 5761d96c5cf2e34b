#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct Arguments {
    std::string modelFolder;
    std::optional<std::string> tokenizerFolder;
    std::optional<std::string> language;
    // Sequences a beam search follows; 1, the default, decodes greedily, which keeps live latency low.
    std::int64_t beamSize = 1;
    // Products as the reference computes them instead of the measured default (bfloat16 where the
    // processor has it).
    bool fullPrecision = false;
    bool helpRequested = false;
    bool versionRequested = false;
    // Arguments that are none of the above, in order: a newer parent may pass options this version
    // does not know, so they are reported and skipped rather than refused.
    std::vector<std::string> unknown = {};

    // The full argument list, program name first.
    static Arguments parse(const std::vector<std::string>& arguments);

    // What --help prints: the options, the input frames and the events.
    static std::string usage();
};

}  // namespace orvane
