#pragma once

#include <ostream>

namespace tools::sablon {

// Where a command writes: results on `out`, progress and diagnostics on `err`. Progress bars and
// in-place redrawing only where the stream is a terminal.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool outputIsTerminal = false;
    bool errorIsTerminal = false;
};

}  // namespace tools::sablon
