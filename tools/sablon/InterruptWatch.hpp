#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <thread>

namespace tools::sablon {

// While it lives, the first SIGINT or SIGTERM calls `onInterrupt` on a thread of its own (not in the
// signal handler, so the callback may lock); a second one ends the process at once with status
// 128 + its number (130 for Ctrl-C). One at a time per process.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The number of the first signal caught, if one was.
    std::optional<int> interruption() const;

private:
    void watch();

    std::function<void()> onInterrupt_;
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
    std::thread watcher_;
};

// The exit status of a program stopped by that signal.
constexpr int interruptedStatus(int signal) { return 128 + signal; }

}  // namespace tools::sablon
