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
    // Ends the process at once with the given status, the event written as the last line when that needs
    // no wait: not while another line is unfinished (a write blocked on a full pipe), nor into a full
    // pipe. No line of another thread can follow it.
    [[noreturn]] static void emitAndExit(const Event& event, int exitStatus);
    // Writes "[orvane] " + message as one line to standard error.
    static void log(std::string_view message);

    // Where lines go; tests point these at pipes.
    static void redirect(int eventDescriptor, int logDescriptor);
};

}  // namespace orvane
