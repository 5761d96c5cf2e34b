/*
 * Polls /proc from a GLib timer and reports when a process below this one holds too much memory.
 * Each tick walks the process tree afresh and compares the largest single process, not the sum,
 * with the limit. The callback runs from the main loop, at most once per watch.
 */
#include "tarrow/PageMemoryWatch.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace tarrow {

namespace {

constexpr guint tickMilliseconds = 50;

// The processes `parent` started, from what each of its threads lists.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(parent) + "/task";
    // A process can end while it is being read; the error then stops the loop, and what was found
    // so far is returned.
    for (std::filesystem::directory_iterator task(tasks, error), end; !error && task != end; task.increment(error)) {
        std::ifstream list(task->path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

// Resident memory that is the process's own, not shared with others (libraries, fonts).
std::size_t ownResidentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0, resident = 0, shared = 0;
    // A process that has already gone counts as 0. The second test keeps the unsigned subtraction
    // below from wrapping.
    if (!(statm >> size >> resident >> shared) || shared > resident) return 0;
    // statm counts pages: 300 resident and 100 shared, at 4096 bytes each, give 819200.
    return (resident - shared) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t largestDescendant(pid_t ancestor) {
    std::size_t largest = 0;
    // Goes down one generation at a time; the ancestor itself is not measured.
    for (std::vector<pid_t> generation = childrenOf(ancestor); !generation.empty();) {
        std::vector<pid_t> next;
        for (const pid_t pid : generation) {
            largest = std::max(largest, ownResidentBytes(pid));
            const auto children = childrenOf(pid);
            next.insert(next.end(), children.begin(), children.end());
        }
        generation = std::move(next);
    }
    return largest;
}

}  // namespace

PageMemoryWatch::PageMemoryWatch(std::size_t limitBytes, std::function<void()> exceeded)
    : limitBytes_(limitBytes), exceeded_(std::move(exceeded)), timer_(g_timeout_add(tickMilliseconds, onTick, this)) {}

PageMemoryWatch::~PageMemoryWatch() {
    if (timer_ != 0) g_source_remove(timer_);
}

gboolean PageMemoryWatch::onTick(gpointer self) {
    auto* watch = static_cast<PageMemoryWatch*>(self);
    if (largestDescendant(getpid()) <= watch->limitBytes_) return G_SOURCE_CONTINUE;
    // Cleared because returning G_SOURCE_REMOVE ends the timer, and the destructor must not remove
    // it again.
    watch->timer_ = 0;
    watch->exceeded_();
    return G_SOURCE_REMOVE;
}

}  // namespace tarrow
