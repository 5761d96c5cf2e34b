#include "XvfbDisplay.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarrow::testing {

namespace {

// Xvfb writes the display number it chose, then a line feed, once it accepts connections.
std::string readDisplayNumber(int fd) {
    std::string number;
    char character = 0;
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 10000) == 1 && read(fd, &character, 1) == 1 && character != '\n') number += character;
    return number;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    fcntl(channel[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(channel[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: by default the server resets when its last client leaves, and refuses the clients
    // that connect meanwhile; a test's first program is often such a client.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                          "-screen", "0", screen.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failure = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    const std::string number = failure == 0 ? readDisplayNumber(channel[0]) : std::string();
    close(channel[0]);
    if (number.empty()) {
        if (failure == 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace tarrow::testing
