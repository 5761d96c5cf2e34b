#pragma once

#include "Platform/ML/ComputeUnits.hpp"

namespace Platform::ML {

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    // Threads a single prediction may use; 0 means one per processor available to the process.
    int threadCount = 0;
};

}  // namespace Platform::ML
