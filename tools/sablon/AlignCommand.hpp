#pragma once

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// "align AUDIO TEXT": word and segment times for a text already known, written as transcribe writes
// its results (SRT in the current folder by default).
void defineAlign(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
