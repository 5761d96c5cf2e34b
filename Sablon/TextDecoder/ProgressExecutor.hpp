#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Sablon {

// Runs progress callbacks off the decoding thread, one after another on a low-priority worker that
// starts with the first task. Destruction drops the tasks that have not started and waits for the one
// that runs, so no task outlives its owner.
class ProgressExecutor {
public:
    ProgressExecutor() = default;
    ProgressExecutor(const ProgressExecutor&) = delete;
    ProgressExecutor& operator=(const ProgressExecutor&) = delete;
    ~ProgressExecutor();

    void submit(std::function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace Sablon
