#include "orvane/StopSignals.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace orvane {
namespace {

// The handler's pipe: a byte with the signal's number per signal, 0 when the watch ends.
int signalEnds[2] = {-1, -1};

void onSignal(int signal) {
    const int savedError = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(signalEnds[1], &byte, 1);
    errno = savedError;
}

void closeBoth(int (&ends)[2]) {
    for (int& end : ends) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

}  // namespace

StopSignals::StopSignals(Callback onFirst, Callback onSecond)
    : onFirst_(std::move(onFirst)), onSecond_(std::move(onSecond)) {
    // Non-blocking, so that a handler never waits on a full pipe.
    if (::pipe2(signalEnds, O_CLOEXEC) != 0 || ::fcntl(signalEnds[1], F_SETFL, O_NONBLOCK) != 0 ||
        ::pipe2(stopEnds_, O_CLOEXEC) != 0) {
        closeBoth(signalEnds);
        closeBoth(stopEnds_);
        throw std::runtime_error("cannot make the pipes for stop signals");
    }
    startWatcherWithSignalsBlocked();
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < stopSignalNumbers.size(); ++index) {
        const int signal = stopSignalNumbers[index];
        ::sigaction(signal, nullptr, &previousActions_[index]);
        // Started under nohup: a hangup is meant to pass unnoticed.
        if (signal == SIGHUP && previousActions_[index].sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t index = 0; index < stopSignalNumbers.size(); ++index) {
        ::sigaction(stopSignalNumbers[index], &previousActions_[index], nullptr);
    }
    const unsigned char ending = 0;
    while (::write(signalEnds[1], &ending, 1) < 0 && errno == EINTR) {}
    watcher_.join();
    closeBoth(signalEnds);
    closeBoth(stopEnds_);
}

void StopSignals::startWatcherWithSignalsBlocked() {
    // The watcher reads what the handler writes, so the handler must never run on it: under a sanitizer
    // a handler waits for its thread's next library call, which for the watcher is that very read.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    for (const int signal : stopSignalNumbers) sigaddset(&stopSignals, signal);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    watcher_ = std::thread([this] { watch(); });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::string_view StopSignals::name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

void StopSignals::watch() {
    bool stopping = false;
    unsigned char signal = 0;
    while (true) {
        const auto count = ::read(signalEnds[0], &signal, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0 || signal == 0) return;
        if (stopping) {
            onSecond_(signal);
            continue;
        }
        stopping = true;
        onFirst_(signal);
        const char stop = 1;
        while (::write(stopEnds_[1], &stop, 1) < 0 && errno == EINTR) {}
    }
}

}  // namespace orvane
