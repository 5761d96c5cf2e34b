#pragma once

#include <functional>
#include <string>

#include <benchmark/benchmark.h>

namespace bench::accuracy {

// Registers `measure` to run once, as one manually timed iteration in seconds; an exception ends the
// benchmark with its reason.
void registerRun(const std::string& name, std::function<void(benchmark::State&)> measure);

}  // namespace bench::accuracy
