#pragma once

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// The environment variable that holds the model hub's access token, which the hub client reads; never printed.
inline constexpr const char* tokenVariable = "HF_TOKEN";

// "models": the model folders downloaded from the repository, and the models its configuration
// recommends and supports for this machine.
void defineModels(CLI::App& command, Console& console, int& status);
// "download VARIANT": one model variant of the repository, with a progress bar; prints its folder.
void defineDownload(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
