#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tarrow::testing {

struct Finished {
    pid_t pid = -1;
    int exitStatus = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string errors;
};

// A program started as a parent application would: its own process group, standard output
// and standard error captured.
class ChildProcess {
public:
    // `environment` overrides entries of ours; an empty value removes the entry.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Stops reading standard output, as a parent that went away would.
    void closeOut();

    // Collects the output until the process exits; kills it after `timeout`. What it started and
    // left running is killed too, once `afterExit` has looked at it.
    Finished finish(std::chrono::milliseconds timeout, const std::function<void()>& afterExit = {});

private:
    void endGroup();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errorsFd_ = -1;
    bool reaped_ = false;
};

}  // namespace tarrow::testing
