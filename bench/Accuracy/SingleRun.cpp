/*
 * Adapts a measuring function to a Google Benchmark loop, turning a thrown exception into a
 * reported error.
 */
#include "SingleRun.hpp"

#include <exception>

namespace bench::accuracy {

void registerRun(const std::string& name, std::function<void(benchmark::State&)> measure) {
    benchmark::RegisterBenchmark(name.c_str(), [measure](benchmark::State& state) {
        for (auto _ : state) {
            try {
                // Under manual timing, measure itself must call state.SetIterationTime for a time
                // to be reported.
                measure(state);
            } catch (const std::exception& error) {
                state.SkipWithError(error.what());
                break;
            }
        }
    })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
}

}  // namespace bench::accuracy
