#pragma once

#include <string_view>

namespace tarrow {

// Keeps standard output for the callback URL alone and standard error for the program's own
// reasons, so that a parent reads the answer or the reason and nothing else. The toolkit, the
// browser engine and the helper processes they start write to whatever file descriptors 1 and 2
// are; from construction on both lead nowhere.
class StandardStreams {
public:
    StandardStreams();
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // Each writes the line and a line feed, unbuffered; false when not all of it got out.
    bool writeOut(std::string_view line);
    bool writeError(std::string_view line);

private:
    int out_ = -1;
    int errors_ = -1;
};

}  // namespace tarrow
