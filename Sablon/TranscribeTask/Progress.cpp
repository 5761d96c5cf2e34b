/*
 * Tracks completed work, including the partial work of running children. The counters are atomics,
 * while the child list has its own mutex. A child is added with a share of the parent's units,
 * then either finished, which credits that share, or removed, which does not.
 */
#include "Sablon/TranscribeTask/Progress.hpp"

#include <algorithm>

namespace Sablon {

void Progress::addChild(std::shared_ptr<const Progress> child, std::int64_t pendingUnitCount) {
    const std::lock_guard lock(childrenMutex_);
    children_.push_back({std::move(child), pendingUnitCount});
}

void Progress::finishChild(const std::shared_ptr<const Progress>& child) {
    const std::lock_guard lock(childrenMutex_);
    // An unknown or already detached child yields 0, so finishing twice credits its units once.
    completed_.fetch_add(detach(child), std::memory_order_relaxed);
}

void Progress::removeChild(const std::shared_ptr<const Progress>& child) {
    const std::lock_guard lock(childrenMutex_);
    detach(child);
}

// Callers must already hold childrenMutex_; locking it here would deadlock, as the mutex is not
// recursive. If a child was added twice, only its first entry goes.
std::int64_t Progress::detach(const std::shared_ptr<const Progress>& child) {
    const auto found = std::find_if(children_.begin(), children_.end(),
                                    [&](const Child& entry) { return entry.progress == child; });
    if (found == children_.end()) return 0;
    const auto pending = found->pendingUnitCount;
    children_.erase(found);
    return pending;
}

double Progress::fractionCompleted() const {
    const auto total = totalUnitCount();
    if (total <= 0) return 0.0;
    double done = static_cast<double>(completedUnitCount());
    {
        const std::lock_guard lock(childrenMutex_);
        for (const auto& child : children_) {
            // With a total of 100, 40 completed and a child holding 20 units at 0.5, the fraction
            // is (40 + 10) / 100 = 0.5. The parent's lock is held while the child takes its own,
            // so a Progress must not be its own descendant.
            done += child.progress->fractionCompleted() * static_cast<double>(child.pendingUnitCount);
        }
    }
    return std::min(1.0, done / static_cast<double>(total));
}

}  // namespace Sablon
