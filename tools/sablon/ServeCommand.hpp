#pragma once

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// "serve": the OpenAI-compatible HTTP server over the loaded models; the ready line on standard
// output names the address, diagnostics go to standard error.
void defineServe(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
