#pragma once

#include <filesystem>
#include <string>

#include "Sablon/ModelRepository/ModelResolver.hpp"
#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// The model folder of a model reference (see `sablon models`), downloaded and converted when needed:
// on a terminal a progress bar while it downloads and a line for the conversion, nothing on a pipe
// or when quiet. Throws the resolver's one-line errors.
std::filesystem::path resolveModel(const std::string& reference, Console& console, bool quiet = false,
                                   ::Sablon::ModelResolverSettings settings = {});

}  // namespace tools::sablon
