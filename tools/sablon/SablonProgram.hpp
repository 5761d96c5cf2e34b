#pragma once

#include <string>
#include <vector>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// Runs `sablon` with the arguments after the program name; returns the exit status.
int runSablon(const std::vector<std::string>& arguments, Console& console);

}  // namespace tools::sablon
