#pragma once

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// "transcribe FILE...": each file's text on standard output, or result files of the chosen formats.
// A file that fails is named on standard error and fails the run; the other files are still written.
void defineTranscribe(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
