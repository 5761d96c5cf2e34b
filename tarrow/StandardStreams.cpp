/*
 * Copies the real standard output and standard error to private descriptors, then points 1 and 2
 * at /dev/null. Only writeOut and writeError use the copies, which the destructor closes.
 */
#include "tarrow/StandardStreams.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace tarrow {

namespace {

// The copy gets number 3 or higher, clear of the standard streams, and is not passed on to
// programs started later.
int reserve(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void pointAtNothing(int fd) {
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    dup2(nowhere, fd);
    // dup2 made fd a descriptor of its own, without close-on-exec, so child processes inherit it.
    close(nowhere);
}

bool writeAll(int fd, std::string_view line) {
    const std::string text = std::string(line) + '\n';
    std::size_t written = 0;
    // A write may take only part of the text, so the loop continues from what is left.
    while (fd >= 0 && written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return written == text.size();
}

}  // namespace

StandardStreams::StandardStreams() : out_(reserve(STDOUT_FILENO)), errors_(reserve(STDERR_FILENO)) {
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report is no library noise: it keeps a copy of the real standard error, open
    // until the leak check at exit.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reserve(STDERR_FILENO))));
#endif
    // Both copies must exist by now, since this replaces the originals.
    pointAtNothing(STDOUT_FILENO);
    pointAtNothing(STDERR_FILENO);
}

StandardStreams::~StandardStreams() {
    if (out_ >= 0) close(out_);
    if (errors_ >= 0) close(errors_);
}

bool StandardStreams::writeOut(std::string_view line) { return writeAll(out_, line); }

bool StandardStreams::writeError(std::string_view line) { return writeAll(errors_, line); }

}  // namespace tarrow
