/*
 * Settles one thread count for the process on the first valid call and passes it to OpenBLAS;
 * later calls get the same number.
 */
#include "Platform/ML/Primitives/ThreadBudget.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <cblas.h>
#include <sched.h>

namespace Platform::ML::Primitives {

int ThreadBudget::availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int ThreadBudget::fix(std::optional<int> threads) {
    // Checked before the once-only step, so a bad request throws even after the budget is fixed.
    if (threads && *threads < 1) {
        throw std::invalid_argument("A thread budget of " + std::to_string(*threads) + " threads; it must be at least 1");
    }
    static std::once_flag once;
    static int budget = 0;
    std::call_once(once, [&] {
        budget = threads.value_or(availableProcessors());
        openblas_set_num_threads(budget);
    });
    return budget;
}

}  // namespace Platform::ML::Primitives
