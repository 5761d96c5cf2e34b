#pragma once

#include <string_view>

namespace tarrow {

// Keeps standard output for the callback URL alone. The toolkit, and the helper processes it
// starts, log to whatever file descriptor 1 is; from construction on that is standard error.
class ReservedStandardOutput {
public:
    ReservedStandardOutput();
    ~ReservedStandardOutput();
    ReservedStandardOutput(const ReservedStandardOutput&) = delete;
    ReservedStandardOutput& operator=(const ReservedStandardOutput&) = delete;

    // Writes the line and a line feed, unbuffered. False when not all of it got out.
    bool writeLine(std::string_view line);

private:
    int fd_ = -1;
};

}  // namespace tarrow
