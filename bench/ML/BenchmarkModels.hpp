#pragma once

#include <filesystem>
#include <string>

namespace Platform::ML::Benchmarks {

// A seeded random model folder of a named geometry ("tiny", "base", ...), made on first use in a
// temporary directory that is removed when the program ends.
const std::filesystem::path& benchmarkModelFolder(const std::string& geometry);

// Machine figures to read the model figures against, measured anew at each call so that they see the
// same conditions as the benchmark beside them.
double measuredSgemmGflops();        // single precision GEMM, all threads, on encoder-sized products
double measuredReadBandwidthGBs();  // the decoder's threads summing a buffer far larger than the caches

}  // namespace Platform::ML::Benchmarks
