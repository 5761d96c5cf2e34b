#pragma once

#include <filesystem>

// A small model folder with seeded random weights, made once per test program.
const std::filesystem::path& smallModelFolder();
