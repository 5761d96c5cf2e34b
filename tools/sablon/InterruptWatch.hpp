#pragma once

#include <csignal>
#include <functional>
#include <thread>

namespace tools::sablon {

// While it lives, SIGINT and SIGTERM call `onInterrupt` on a thread of its own (not in the signal
// handler, so the callback may lock). One at a time per process.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    void watch();

    std::function<void()> onInterrupt_;
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
    std::thread watcher_;
};

}  // namespace tools::sablon
