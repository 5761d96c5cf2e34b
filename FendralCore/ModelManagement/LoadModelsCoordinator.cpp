/*
 * Runs one load at a time: the first caller executes the operation unlocked, and callers arriving
 * meanwhile wait on its shared future.
 */
#include "FendralCore/ModelManagement/LoadModelsCoordinator.hpp"

namespace FendralCore {

void LoadModelsCoordinator::run(const std::function<void()>& operation) {
    std::unique_lock lock(mutex_);
    if (inflightLoad_) {
        // A copy is needed because the loading thread resets the member before waiters wake.
        const auto running = *inflightLoad_;
        ++waitingRequests_;
        lock.unlock();
        running.wait();
        lock.lock();
        --waitingRequests_;
        lock.unlock();
        running.get();  // passes the load's failure on
        return;
    }
    std::promise<void> outcome;
    inflightLoad_ = outcome.get_future().share();
    lock.unlock();

    std::exception_ptr failure;
    try {
        operation();
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    // Cleared before the outcome is published, so a later request starts a new load even after a
    // failure.
    inflightLoad_.reset();
    lock.unlock();
    if (failure) {
        outcome.set_exception(failure);
        std::rethrow_exception(failure);
    }
    outcome.set_value();
}

std::size_t LoadModelsCoordinator::waitingRequests() const {
    const std::lock_guard lock(mutex_);
    return waitingRequests_;
}

}  // namespace FendralCore
