#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Sablon {

// Units of work done out of a total, readable from any thread while the work runs. A child stands for
// some of the parent's units while it runs, so the parent's fraction moves with the child's.
class Progress {
public:
    std::int64_t totalUnitCount() const { return total_.load(std::memory_order_relaxed); }
    void setTotalUnitCount(std::int64_t count) { total_.store(count, std::memory_order_relaxed); }

    std::int64_t completedUnitCount() const { return completed_.load(std::memory_order_relaxed); }
    void setCompletedUnitCount(std::int64_t count) { completed_.store(count, std::memory_order_relaxed); }

    // Counts `pendingUnitCount` of this object's units at the child's fraction until the child is
    // finished or removed.
    void addChild(std::shared_ptr<const Progress> child, std::int64_t pendingUnitCount);
    // The child's pending units become completed ones.
    void finishChild(const std::shared_ptr<const Progress>& child);
    // The child's pending units stay undone (its work failed).
    void removeChild(const std::shared_ptr<const Progress>& child);

    // 0 while the total is unknown (0); at most 1.
    double fractionCompleted() const;

private:
    struct Child {
        std::shared_ptr<const Progress> progress;
        std::int64_t pendingUnitCount = 0;
    };

    // Takes the child out of the list; its pending count, or 0 when it was not there.
    std::int64_t detach(const std::shared_ptr<const Progress>& child);

    std::atomic<std::int64_t> total_{0};
    std::atomic<std::int64_t> completed_{0};
    mutable std::mutex childrenMutex_;
    std::vector<Child> children_;
};

}  // namespace Sablon
