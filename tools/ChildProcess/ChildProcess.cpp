/*
 * Starts a program with its three standard streams on pipes, exchanges data with it and collects
 * its output, exit status and peak memory. The constructor keeps the parent's pipe ends, which
 * write and the line readers use; text read but not yet returned waits in the pending strings.
 * finish closes the input, drains both outputs and reaps the child, while awaitExit reaps first
 * and then lets finish collect the rest. pid_ goes back to -1 once the child is reaped, which
 * tells finish and the destructor that nothing is left to wait for.
 */
#include "tools/ChildProcess/ChildProcess.hpp"

#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

extern char** environ;

namespace tools {
namespace {

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    // Marking the descriptor as closed makes a second call do nothing, so finish and the
    // destructor can follow an explicit closeInput.
    descriptor = -1;
}

std::string readAll(int descriptor) {
    std::string text;
    if (descriptor < 0) return text;
    char chunk[4096];
    ssize_t count;
    while ((count = ::read(descriptor, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(count));
    return text;
}

// The next line of the stream, from what was read before and then from the descriptor.
std::string readLineFrom(int descriptor, std::string& pending, const char* stream) {
    while (true) {
        const auto end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        // Byte by byte past the line would take what the caller means to leave in the pipe.
        char byte = 0;
        const ssize_t count = ::read(descriptor, &byte, 1);
        // A partial line stays in pending, from where finish still returns it.
        if (count <= 0) throw std::runtime_error(std::string(stream) + " ended before a full line");
        pending += byte;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           std::size_t errorPipeBytes, std::size_t outputPipeBytes) {
    // Ignored for the whole process, so writing to a child that has closed its input fails with an
    // error instead of killing the parent.
    std::signal(SIGPIPE, SIG_IGN);
    int input[2], output[2], error[2];
    if (pipe(input) != 0 || pipe(output) != 0 || pipe(error) != 0) throw std::runtime_error("pipe failed");
    for (const auto& [end, bytes] : {std::pair{error[0], errorPipeBytes}, std::pair{output[0], outputPipeBytes}}) {
        if (bytes > 0 && ::fcntl(end, F_SETPIPE_SZ, static_cast<int>(bytes)) < 0) {
            throw std::runtime_error("cannot size an output pipe");
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    // After the dup2 actions the child must drop the original ends: with a copy of input[1] open
    // it would never see the end of its own input.
    for (int descriptor : {input[0], input[1], output[0], output[1], error[0], error[1]}) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    std::vector<std::string> argumentStorage = {program};
    argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argumentStorage, so the strings must not change or move before the spawn.
    for (auto& argument : argumentStorage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    input_ = input[1];
    output_ = output[0];
    error_ = error[0];
    if (result != 0) throw std::runtime_error("could not start " + program);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    closeDescriptor(input_);
    closeDescriptor(output_);
    closeDescriptor(error_);
}

void ChildProcess::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(input_, bytes.data() + written, bytes.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

void ChildProcess::closeInput() { closeDescriptor(input_); }
void ChildProcess::closeOutput() { closeDescriptor(output_); }
void ChildProcess::closeError() { closeDescriptor(error_); }

std::string ChildProcess::readLine() { return readLineFrom(output_, pendingOutput_, "standard output"); }

std::string ChildProcess::readErrorLine() { return readLineFrom(error_, pendingError_, "standard error"); }

ChildProcess::Outcome ChildProcess::awaitExit() {
    int status = 0;
    struct rusage usage{};
    // Standard input is still open during this wait, so a child that reads to the end of its input
    // needs closeInput first.
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    // With pid_ at -1, finish only gathers the output, and the exit fields are filled in below.
    Outcome outcome = finish();
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    // Linux reports ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
    outcome.peakResidentBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
    return outcome;
}

ChildProcess::Outcome ChildProcess::finish() {
    // A child that reads to the end of its input can finish only once this is closed, and the
    // reads below last until its outputs close.
    closeInput();
    Outcome outcome;
    // Standard error is drained on its own thread so that neither pipe can fill up and stall the child.
    std::thread errorReader([&] { outcome.standardError = pendingError_ + readAll(error_); });
    outcome.standardOutput = pendingOutput_ + readAll(output_);
    errorReader.join();
    if (pid_ > 0) {
        int status = 0;
        struct rusage usage{};
        wait4(pid_, &status, 0, &usage);
        pid_ = -1;
        if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        outcome.peakResidentBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
    }
    return outcome;
}

}  // namespace tools
