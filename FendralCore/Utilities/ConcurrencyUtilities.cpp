#include "FendralCore/Utilities/ConcurrencyUtilities.hpp"

#include <sched.h>
#include <thread>

namespace FendralCore::ConcurrencyUtilities {

std::size_t activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

}  // namespace FendralCore::ConcurrencyUtilities
