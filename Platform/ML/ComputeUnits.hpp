#pragma once

namespace Platform::ML {

// Where a model may run. This runtime runs everything on the CPU; the choice is kept so that
// configurations carry the caller's intent unchanged.
enum class ComputeUnits : int { cpuOnly = 0, cpuAndGPU = 1, all = 2, cpuAndNeuralEngine = 3 };

}  // namespace Platform::ML
