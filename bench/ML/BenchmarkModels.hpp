#pragma once

#include <filesystem>
#include <string>

namespace Platform::ML::Benchmarks {

// A seeded random model folder of a named geometry ("tiny", "base", ...), made on first use in a
// temporary directory that is removed when the program ends.
const std::filesystem::path& benchmarkModelFolder(const std::string& geometry);

// Machine figures measured once per run, to read the model figures against.
double measuredSgemmGflops();        // single precision GEMM, all threads, on encoder-sized products
double measuredReadBandwidthGBs();  // one thread summing a buffer far larger than the caches

}  // namespace Platform::ML::Benchmarks
