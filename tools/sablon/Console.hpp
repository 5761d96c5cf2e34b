#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tools::sablon {

// Where a command writes: results on `out`, progress and diagnostics on `err`. Progress bars and
// in-place redrawing only where the stream is a terminal.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool outputIsTerminal = false;
    bool errorIsTerminal = false;
    // The width of the terminal on `err`, asked again at each redraw since windows are resized.
    std::function<std::size_t()> errorColumns = [] { return std::size_t{80}; };
    // Standard input, which "-" reads, is a terminal: nobody would type audio.
    bool inputIsTerminal = false;
};

// Flushes standard output; throws std::runtime_error when it did not take everything (a full disk, a
// closed descriptor), so that a lost result fails the run instead of passing for written.
inline void flushChecked(std::ostream& out) {
    errno = 0;
    out.flush();
    if (out) return;
    const int cause = errno;
    throw std::runtime_error("cannot write to standard output" + (cause ? ": " + std::string(std::strerror(cause)) : ""));
}

}  // namespace tools::sablon
