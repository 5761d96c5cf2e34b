#pragma once

#include <string_view>

#include "Platform/ML/ComputeUnits.hpp"

namespace FendralCore {

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine"; "unknown" for any other value.
constexpr std::string_view description(Platform::ML::ComputeUnits units) {
    switch (units) {
        case Platform::ML::ComputeUnits::cpuOnly: return "cpuOnly";
        case Platform::ML::ComputeUnits::cpuAndGPU: return "cpuAndGPU";
        case Platform::ML::ComputeUnits::all: return "all";
        case Platform::ML::ComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    return "unknown";
}

// "CPU", "GPU", "All", "Neural Engine"; "Unknown" for any other value.
constexpr std::string_view displayName(Platform::ML::ComputeUnits units) {
    switch (units) {
        case Platform::ML::ComputeUnits::cpuOnly: return "CPU";
        case Platform::ML::ComputeUnits::cpuAndGPU: return "GPU";
        case Platform::ML::ComputeUnits::all: return "All";
        case Platform::ML::ComputeUnits::cpuAndNeuralEngine: return "Neural Engine";
    }
    return "Unknown";
}

}  // namespace FendralCore
