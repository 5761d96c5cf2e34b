#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

namespace FendralCore {

// Lets concurrent requests to get the models ready share one load: a request that arrives while a
// load runs waits for that load and gets its outcome, failure included.
class LoadModelsCoordinator {
public:
    void run(const std::function<void()>& operation);

    // Requests waiting for the load in flight rather than running their own.
    std::size_t waitingRequests() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::shared_future<void>> inflightLoad_;
    std::size_t waitingRequests_ = 0;
};

}  // namespace FendralCore
