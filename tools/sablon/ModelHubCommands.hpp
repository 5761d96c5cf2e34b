#pragma once

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// The environment variable that holds the model hub's access token, which the hub client reads; never printed.
inline constexpr const char* tokenVariable = "HF_TOKEN";

// "models": the short model names and which are cached; with --repo, the model folders downloaded
// from that repository of variants and the models its configuration recommends for this machine.
void defineModels(CLI::App& command, Console& console, int& status);
// "download MODEL": the model downloaded and converted (with --repo, one variant of that repository),
// with a progress bar; prints its folder.
void defineDownload(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
