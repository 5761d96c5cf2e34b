/*
 * Spreads an indexed loop over the calling thread and helper threads, all claiming indices from
 * one atomic counter, so a slow body delays only the thread running it. An exception does not stop
 * the loop: the first one caught is kept while the remaining indices still run.
 */
#include "FendralCore/Utilities/ConcurrencyUtilities.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/ML/Primitives/AvailableProcessors.hpp"

namespace FendralCore::ConcurrencyUtilities {

std::size_t activeProcessorCount() {
    return static_cast<std::size_t>(Platform::ML::Primitives::availableProcessors());
}

void forEachConcurrently(std::size_t count, std::size_t concurrency, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto run = [&] {
        for (auto index = next++; index < count; index = next++) {
            try {
                body(index);
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    {
        // The jthreads join at the end of this block, so the captured locals outlive them and
        // failure can then be read without the lock.
        std::vector<std::jthread> helpers;
        // Count 3 with concurrency 8 gives 3 threads, 2 of them helpers; concurrency 0 counts as
        // 1.
        const auto threads = std::min(count, std::max<std::size_t>(concurrency, 1));
        // The helpers log at the caller's level, as the caller would.
        const auto level = Logging::scopedLevel();
        for (std::size_t helper = 1; helper < threads; ++helper) {
            helpers.emplace_back([&run, level] {
                const Logging::Scope logging(level);
                run();
            });
        }
        run();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace FendralCore::ConcurrencyUtilities
