#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// "detect-language FILE...": one line per file, "<file>: <code> <probability>", from its first 30 s.
void defineDetectLanguage(CLI::App& command, Console& console, int& status);

// A language's probability as the commands show it: three decimals.
std::string probabilityText(float probability);

}  // namespace tools::sablon
