#pragma once

#include <cstddef>
#include <functional>

namespace FendralCore::ConcurrencyUtilities {

// The processors this process may run on now (its CPU affinity), at least 1.
std::size_t activeProcessorCount();

// Calls body(index) for every index in [0, count), at most `concurrency` at once, the calling thread
// being one of them; returns when all are done. The first exception of a body is rethrown then.
void forEachConcurrently(std::size_t count, std::size_t concurrency, const std::function<void(std::size_t)>& body);

}  // namespace FendralCore::ConcurrencyUtilities
