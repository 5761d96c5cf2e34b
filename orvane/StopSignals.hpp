#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <string_view>
#include <thread>

namespace orvane {

// While it lives, SIGTERM, SIGINT and SIGHUP (a closed terminal) ask the helper to stop instead of
// killing it: the first makes stopDescriptor() readable (input then ends as if closed) after calling
// onFirst, any later one calls onSecond. A SIGHUP ignored from the start (nohup) stays ignored. The
// handler only writes to a pipe; the callbacks run on a thread of this object, so they may lock and
// write. One at a time per process.
class StopSignals {
public:
    using Callback = std::function<void(int signal)>;

    StopSignals(Callback onFirst, Callback onSecond);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once the first signal has come.
    int stopDescriptor() const { return stopEnds_[0]; }

    static std::string_view name(int signal);

    static constexpr std::array<int, 3> stopSignalNumbers = {SIGTERM, SIGINT, SIGHUP};

private:
    void startWatcherWithSignalsBlocked();
    void watch();

    Callback onFirst_;
    Callback onSecond_;
    int stopEnds_[2] = {-1, -1};
    std::array<struct sigaction, stopSignalNumbers.size()> previousActions_{};
    std::thread watcher_;
};

}  // namespace orvane
