#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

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
};

}  // namespace tools::sablon
