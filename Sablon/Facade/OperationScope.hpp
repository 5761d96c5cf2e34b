#pragma once

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Sablon {

// What an engine's operation gives the calling thread while it runs: the engine's log level, and the
// engine's worker pool for whatever computes there outside a model's predictions (which bring their
// own).
struct OperationScope {
    FendralCore::Logging::Scope logging;
    Platform::ML::Primitives::WorkerPool::Scope threads;
};

}  // namespace Sablon
