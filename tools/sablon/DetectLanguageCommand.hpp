#pragma once

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// "detect-language FILE...": one line per file, "<file>: <code> <probability>", from its first 30 s.
void defineDetectLanguage(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
