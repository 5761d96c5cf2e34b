#pragma once

#include <cstddef>

namespace FendralCore::ConcurrencyUtilities {

// The processors this process may run on now (its CPU affinity), at least 1.
std::size_t activeProcessorCount();

}  // namespace FendralCore::ConcurrencyUtilities
