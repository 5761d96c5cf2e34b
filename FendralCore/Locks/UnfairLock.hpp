#pragma once

#include <mutex>
#include <utility>

namespace FendralCore {

// A plain mutual-exclusion lock; not recursive, so a body must not take the same lock again.
class UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    // Runs the body under the lock and returns its result; a throwing body still releases the lock.
    template <typename Body>
    decltype(auto) withLock(Body&& body) const {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)();
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace FendralCore
