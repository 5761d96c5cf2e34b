/*
 * Derives the thread limit from the processor count and words the refusal.
 */
#include "Sablon/Facade/ThreadLimit.hpp"

#include <algorithm>
#include <thread>

namespace Sablon {

// An unknown count is reported as 0, giving 4.
int mostThreads() { return 4 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

std::string tooManyThreads(std::string_view given) {
    return "at most " + std::to_string(mostThreads()) + " (four per processor), not " + std::string(given);
}

}  // namespace Sablon
