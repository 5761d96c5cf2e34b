#include "Sablon/TextDecoder/ProgressExecutor.hpp"

#include <sys/resource.h>

namespace Sablon {

ProgressExecutor::~ProgressExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void ProgressExecutor::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void ProgressExecutor::run() {
    // Lower this thread's priority only (Linux applies PRIO_PROCESS 0 to the calling thread), so
    // callbacks never compete with decoding for the cores.
    setpriority(PRIO_PROCESS, 0, 10);
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace Sablon
