/*
 * Runs a program in a process group of its own and gathers what it writes through two pipes. The
 * constructor starts it; finish alternates between emptying the pipes and asking whether it has
 * exited, then kills what remains of the group. The read ends and the reaped flag are shared
 * state: the destructor closes the former, and the flag keeps the process from being waited for
 * twice.
 */
#include "ChildProcess.hpp"

#include <array>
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

// The map keeps one value per name, so an override replaces the inherited entry instead of
// standing beside it. A variable cannot be passed on with an empty value, since that means
// removal.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overrides) {
        if (value.empty()) merged.erase(name);
        else merged[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// final null ends the list, as posix_spawn expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Reads what is there without waiting; -1 once every writer has closed the pipe.
int drain(int fd, std::string& into) {
    std::array<char, 4096> buffer;
    while (fd >= 0) {
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count > 0) into.append(buffer.data(), static_cast<std::size_t>(count));
        else if (count < 0 && errno == EAGAIN) return fd;
        else return -1;
    }
    return fd;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    int outPipe[2];
    int errorsPipe[2];
    // Close-on-exec leaves the child only the copies made by dup2. Otherwise another child could
    // inherit a write end and keep the pipe from reaching its end.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errorsPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorsPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's pid, which is what lets endGroup address
    // it as -pid_.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto envp = mergedEnvironment(environment);
    const int failure = posix_spawn(&pid_, program.c_str(), &actions, &attributes, pointers(argv).data(),
                                    pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While we held a write end ourselves, drain would never see the end of the pipe.
    close(outPipe[1]);
    close(errorsPipe[1]);
    if (failure != 0) {
        close(outPipe[0]);
        close(errorsPipe[0]);
        throw std::runtime_error("could not start " + program);
    }
    outFd_ = outPipe[0];
    errorsFd_ = errorsPipe[0];
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errorsFd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    endGroup();
    if (outFd_ >= 0) close(outFd_);
    close(errorsFd_);
}

void ChildProcess::closeOut() {
    close(outFd_);
    outFd_ = -1;
}

Finished ChildProcess::finish(std::chrono::milliseconds timeout, const std::function<void()>& afterExit) {
    Finished finished;
    finished.pid = pid_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    int out = outFd_;
    int errors = errorsFd_;
    while (!reaped_) {
        // poll skips a negative descriptor, so a stream that has ended or was closed by closeOut
        // needs no special case.
        std::array<pollfd, 2> fds = {pollfd{out, POLLIN, 0}, pollfd{errors, POLLIN, 0}};
        // The short limit lets the loop notice an exit or the deadline when the program writes
        // nothing.
        poll(fds.data(), fds.size(), 50);
        out = drain(out, finished.out);
        errors = drain(errors, finished.errors);
        reaped_ = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!reaped_ && std::chrono::steady_clock::now() > deadline) {
            endGroup();
            return finished;
        }
    }
    // Helpers the program started may still hold the pipes; what it wrote itself is there now.
    drain(out, finished.out);
    drain(errors, finished.errors);
    if (afterExit) afterExit();
    endGroup();
    // A process ended by a signal keeps the exit status -1.
    if (WIFEXITED(status)) finished.exitStatus = WEXITSTATUS(status);
    return finished;
}

void ChildProcess::endGroup() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    if (!reaped_) {
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
}

}  // namespace tarrow::testing
