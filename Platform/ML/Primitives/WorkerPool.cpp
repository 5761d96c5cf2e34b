#include "Platform/ML/Primitives/WorkerPool.hpp"

#include <chrono>
#include <utility>

#include "Platform/ML/Primitives/AvailableProcessors.hpp"

namespace Platform::ML::Primitives {

namespace {

// A decoder step is a chain of short loops a few microseconds apart, and waking a sleeping thread
// costs tens of microseconds (more in a virtual machine): a worker that has finished watches for the
// next loop this long before it sleeps. Short, so that a busy machine loses little to the watching.
constexpr auto watchTime = std::chrono::microseconds(20);

thread_local WorkerPool* scopedPool = nullptr;
// Set while the thread runs a part of some pool's loop: a loop started there runs on this thread.
thread_local bool runningPart = false;

}  // namespace

WorkerPool& WorkerPool::current() {
    if (scopedPool) return *scopedPool;
    static WorkerPool processPool(availableProcessors() - 1);
    return processPool;
}

WorkerPool::Scope::Scope(WorkerPool* pool) : previous_(scopedPool) {
    if (pool) scopedPool = pool;
}

WorkerPool::Scope::~Scope() { scopedPool = previous_; }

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

// Takes parts until none are left; called with the lock held, returns with it held. After a failure the
// remaining parts only count as done, so that the caller is released as soon as running parts end.
void WorkerPool::runParts(std::unique_lock<std::mutex>& lock) {
    while (nextPart_ < parts_) {
        const auto part = nextPart_++;
        if (!failure_) runPart(lock, part);
        if (++donePart_ == parts_) finished_.notify_all();
    }
}

// An exception must not leave a worker thread (that would end the process) nor leave run() while
// workers still read the caller's body: it is kept for run() to rethrow.
void WorkerPool::runPart(std::unique_lock<std::mutex>& lock, std::int64_t part) {
    const auto function = function_;
    const auto context = context_;
    lock.unlock();
    std::exception_ptr failure;
    const bool outer = std::exchange(runningPart, true);
    try {
        function(context, part);
    } catch (...) {
        failure = std::current_exception();
    }
    runningPart = outer;
    lock.lock();
    if (failure && !failure_) failure_ = std::move(failure);
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    while (true) {
        lock.unlock();
        const auto deadline = std::chrono::steady_clock::now() + watchTime;
        while (announced_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < deadline) {
        }
        lock.lock();
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        runParts(lock);
    }
}

void WorkerPool::run(std::int64_t parts, Function function, const void* context) {
    if (runningPart || workers_.empty() || parts < 2) {
        for (std::int64_t part = 0; part < parts; ++part) function(context, part);
        return;
    }
    std::unique_lock submit(submit_, std::try_to_lock);
    if (!submit) {
        for (std::int64_t part = 0; part < parts; ++part) function(context, part);
        return;
    }
    std::unique_lock lock(mutex_);
    function_ = function;
    context_ = context;
    parts_ = parts;
    nextPart_ = 0;
    donePart_ = 0;
    announced_.store(++generation_, std::memory_order_release);
    wake_.notify_all();
    runParts(lock);
    finished_.wait(lock, [&] { return donePart_ == parts_; });
    parts_ = 0;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace Platform::ML::Primitives
