#pragma once

#include <atomic>
#include <cstdint>

namespace Sablon {

// Units of work done out of a total, readable from any thread while the work runs.
class Progress {
public:
    std::int64_t totalUnitCount() const { return total_.load(std::memory_order_relaxed); }
    void setTotalUnitCount(std::int64_t count) { total_.store(count, std::memory_order_relaxed); }

    std::int64_t completedUnitCount() const { return completed_.load(std::memory_order_relaxed); }
    void setCompletedUnitCount(std::int64_t count) { completed_.store(count, std::memory_order_relaxed); }

    // 0 while the total is unknown (0).
    double fractionCompleted() const {
        const auto total = totalUnitCount();
        return total > 0 ? static_cast<double>(completedUnitCount()) / static_cast<double>(total) : 0.0;
    }

private:
    std::atomic<std::int64_t> total_{0};
    std::atomic<std::int64_t> completed_{0};
};

}  // namespace Sablon
