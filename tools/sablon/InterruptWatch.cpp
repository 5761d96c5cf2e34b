#include "tools/sablon/InterruptWatch.hpp"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tools::sablon {

namespace {

// The handler may only write to the pipe: byte 1 is a signal, byte 0 the watch ending.
int pipeEnds[2] = {-1, -1};

void onSignal(int) {
    const char signalled = 1;
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &signalled, 1);
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("cannot make the interrupt pipe");
    struct sigaction action {};
    action.sa_handler = onSignal;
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
