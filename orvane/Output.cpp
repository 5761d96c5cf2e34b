#include "orvane/Output.hpp"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace orvane {
namespace {

std::timed_mutex& outputLock() {
    static std::timed_mutex lock;
    return lock;
}

// A line in progress takes microseconds; one that holds the lock longer is blocked on a full pipe.
constexpr std::chrono::milliseconds lineInProgressAllowance(100);

int eventDescriptor = STDOUT_FILENO;
int logDescriptor = STDERR_FILENO;

// One write call per line; a pipe splits a write only past PIPE_BUF, and then the rest follows.
// Returns false when the reader has gone (EPIPE) or the descriptor is unusable.
bool writeLine(int descriptor, const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t result = ::write(descriptor, line.data() + written, line.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return false;
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// Writes the line only when the descriptor has room for it now. A pipe with room takes a line of up to
// PIPE_BUF bytes whole, in one write.
void writeLineIfRoom(int descriptor, const std::string& line) {
    pollfd watched = {descriptor, POLLOUT, 0};
    if (::poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return;
    [[maybe_unused]] const auto written = ::write(descriptor, line.data(), line.size());
}

// The event's compact JSON and a line feed; nothing when it cannot be serialised.
std::optional<std::string> eventLine(const Output::Event& event) {
    try {
        return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) + '\n';
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void Output::emit(const Event& event) {
    const auto line = eventLine(event);
    if (!line) return;
    std::lock_guard guard(outputLock());
    // Events are the helper's only product: once the application has closed their pipe there is
    // nobody left to work for, so the process ends at once and quietly.
    if (!writeLine(eventDescriptor, *line) && errno == EPIPE) _exit(0);
}

void Output::emitAndExit(const Event& event, int exitStatus) {
    const auto line = eventLine(event);
    // Without the lock another line is unfinished, and this one would land inside it; with it, held to the
    // end so that no other line follows. Either way the exit never waits for the parent to read.
    if (outputLock().try_lock_for(lineInProgressAllowance) && line) writeLineIfRoom(eventDescriptor, *line);
    _exit(exitStatus);
}

void Output::log(std::string_view message) {
    std::string line = "[orvane] ";
    line += message;
    line += '\n';
    writeLine(logDescriptor, line);  // a lost diagnostic is not worth stopping for
}

void Output::redirect(int events, int logs) {
    std::lock_guard guard(outputLock());
    eventDescriptor = events;
    logDescriptor = logs;
}

}  // namespace orvane
