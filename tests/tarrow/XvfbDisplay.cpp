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

// Xvfb writes the display number, then a line feed, once it accepts connections; a server
// that cannot take the number exits and the pipe ends empty.
std::string readDisplayNumber(int fd) {
    std::string number;
    char character = 0;
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 10000) == 1 && read(fd, &character, 1) == 1 && character != '\n') number += character;
    return number;
}

// A server left to choose its own number (-displayfd alone) tries the numbers of running
// servers first and, while it does, refuses their clients now and then. A server given a
// taken number only finds its lock file and exits, so each test process asks for numbers of
// its own, starting at one drawn from its process id.
constexpr int firstDisplay = 100;
constexpr int displaysToTry = 64;

}  // namespace

XvfbDisplay::XvfbDisplay() {
    const int start = firstDisplay + static_cast<int>(getpid() % 30000);
    for (int attempt = 0; attempt < displaysToTry && name_.empty(); ++attempt)
        tryDisplay(start + attempt);
    if (name_.empty()) throw std::runtime_error("Xvfb did not start");
}

void XvfbDisplay::tryDisplay(int number) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    fcntl(channel[0], F_SETFD, FD_CLOEXEC);
    const std::string display = ":" + std::to_string(number);
    const std::string fd = std::to_string(channel[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp",
                          "-screen", "0", screen.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failure = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (failure != 0) {
        close(channel[0]);
        throw std::runtime_error("Xvfb could not be run");
    }
    const std::string announced = readDisplayNumber(channel[0]);
    close(channel[0]);
    if (announced != std::to_string(number)) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    name_ = display;
}

XvfbDisplay::~XvfbDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace tarrow::testing
