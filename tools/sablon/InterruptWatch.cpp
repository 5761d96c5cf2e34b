#include "tools/sablon/InterruptWatch.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace tools::sablon {

namespace {

// The handler may only write to the pipe, read and set the atomic, and end the process: byte 1 is
// the first signal, byte 0 the watch ending.
int pipeEnds[2] = {-1, -1};
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal) {
    int none = 0;
    if (!firstSignal.compare_exchange_strong(none, signal)) ::_exit(interruptedStatus(signal));
    const char signalled = 1;
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &signalled, 1);
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("cannot make the interrupt pipe");
    firstSignal = 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    // Reads and writes that the signal lands in go on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInterrupt_);
    ::sigaction(SIGTERM, &action, &previousTerminate_);
    watcher_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    const char ending = 0;
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &ending, 1);
    watcher_.join();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

std::optional<int> InterruptWatch::interruption() const {
    const int signal = firstSignal.load();
    return signal == 0 ? std::nullopt : std::optional(signal);
}

void InterruptWatch::watch() {
    char byte = 0;
    for (;;) {
        const auto count = ::read(pipeEnds[0], &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0 || byte == 0) return;
        onInterrupt_();
    }
}

}  // namespace tools::sablon
