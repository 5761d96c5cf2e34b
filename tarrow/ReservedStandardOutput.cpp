/*
 * Moves the real standard output to a private descriptor, which writeLine uses, and points
 * descriptor 1 at standard error.
 */
#include "tarrow/ReservedStandardOutput.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tarrow {

// The copy must come before dup2 replaces descriptor 1. Close-on-exec keeps it from programs
// started later.
ReservedStandardOutput::ReservedStandardOutput() : fd_(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

ReservedStandardOutput::~ReservedStandardOutput() {
    if (fd_ >= 0) close(fd_);
}

bool ReservedStandardOutput::writeLine(std::string_view line) {
    const std::string text = std::string(line) + '\n';
    std::size_t written = 0;
    while (fd_ >= 0 && written < text.size()) {
        const ssize_t count = write(fd_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    // False too without a descriptor, since the text holds at least the line feed.
    return written == text.size();
}

}  // namespace tarrow
