/*
 * Counts the processors in the affinity mask, falling back to the hardware's count when the mask
 * cannot be read or is empty.
 */
#include "Platform/ML/Primitives/AvailableProcessors.hpp"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace Platform::ML::Primitives {

int availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    // hardware_concurrency() may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace Platform::ML::Primitives
