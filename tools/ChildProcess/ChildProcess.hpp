#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A program started the way the desktop application starts the helper: three pipes, no shell.
class ChildProcess {
public:
    struct Outcome {
        std::string standardOutput;
        std::string standardError;
        int exitStatus = -1;  // -1 when it ended by a signal
        int signal = 0;
        // The child's peak resident memory (its maximum resident set).
        std::int64_t peakResidentBytes = 0;
    };

    // `errorPipeBytes` and `outputPipeBytes`, when not 0, shrink the standard-error and standard-output
    // pipes (to one page at the least), so that a child writing more than that blocks until the parent reads.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, std::size_t errorPipeBytes = 0,
                 std::size_t outputPipeBytes = 0);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes all of the input (a closed pipe ends the write quietly), optionally closes stdin.
    void write(const std::vector<std::uint8_t>& bytes);
    void closeInput();
    void closeOutput();
    void closeError();
    // The next line of standard output; throws when it ends first.
    std::string readLine();
    // The same for standard error.
    std::string readErrorLine();
    int pid() const { return pid_; }
    // Closes standard input, reads both outputs to their end and waits for the exit.
    Outcome finish();
    // Waits for the exit without reading, then reads what the outputs still hold: for a child that
    // must end while its output is left unread.
    Outcome awaitExit();

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string pendingOutput_;
    std::string pendingError_;
};

}  // namespace tools
