#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvane {

// The helper's two output channels: event lines on standard output, diagnostics on standard error.
// Each line leaves in a single unbuffered write so that lines of different threads never mix.
class Output {
public:
    using Event = nlohmann::ordered_json;

    // Writes one compact JSON line; an event that cannot be serialised is dropped. Never throws.
    static void emit(const Event& event);
    // Writes "[orvane] " + message as one line to standard error.
    static void log(std::string_view message);

    // Where lines go; tests point these at pipes.
    static void redirect(int eventDescriptor, int logDescriptor);
};

}  // namespace orvane
