#include "Platform/ML/Primitives/WorkerPool.hpp"

#include <algorithm>

namespace Platform::ML::Primitives {

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

WorkerPool::WorkerPool(int workerCount) {
    for (int i = 0; i < workerCount; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

// Takes parts until none are left; called with the lock held, returns with it held.
void WorkerPool::runParts(std::unique_lock<std::mutex>& lock) {
    while (nextPart_ < parts_) {
        const auto part = nextPart_++;
        const auto function = function_;
        const auto context = context_;
        lock.unlock();
        function(context, part);
        lock.lock();
        if (++donePart_ == parts_) finished_.notify_all();
    }
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        runParts(lock);
    }
}

void WorkerPool::run(std::int64_t parts, Function function, const void* context) {
    std::unique_lock submit(submit_, std::try_to_lock);
    if (!submit || workers_.empty() || parts < 2) {
        for (std::int64_t part = 0; part < parts; ++part) function(context, part);
        return;
    }
    std::unique_lock lock(mutex_);
    function_ = function;
    context_ = context;
    parts_ = parts;
    nextPart_ = 0;
    donePart_ = 0;
    ++generation_;
    wake_.notify_all();
    runParts(lock);
    finished_.wait(lock, [&] { return donePart_ == parts_; });
    parts_ = 0;
}

}  // namespace Platform::ML::Primitives
