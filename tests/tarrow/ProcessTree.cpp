/*
 * Finds processes and notices their end by reading /proc. Both waits repeat a probe through
 * pollUntil: one takes a fresh table of processes and follows parent links upwards, the other
 * reads a single entry. Nothing is kept between probes.
 */
#include "ProcessTree.hpp"

#include <filesystem>
#include <fstream>
#include <map>

#include "Polling.hpp"

namespace tarrow::testing {

namespace {

struct ProcessEntry {
    pid_t parent = 0;
    std::string name;
    char state = '?';
};

// /proc/<pid>/stat: "pid (name) state ppid ...", where the name may hold spaces and parentheses.
std::optional<ProcessEntry> readEntry(const std::filesystem::path& directory) {
    std::ifstream stat(directory / "stat");
    std::string text;
    // Reading fails when the process ended after its folder was listed, which is not an error
    // here.
    if (!std::getline(stat, text)) return std::nullopt;
    const auto open = text.find('(');
    // The last parenthesis ends the name. In "7 (a) b) S 1" the positions are 2 and 7, giving the
    // name "a) b", state S at 9 and parent 1 from 11.
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) return std::nullopt;
    ProcessEntry entry;
    entry.name = text.substr(open + 1, close - open - 1);
    entry.state = text[close + 2];
    entry.parent = static_cast<pid_t>(std::stol(text.substr(close + 4)));
    return entry;
}

std::map<pid_t, ProcessEntry> processTable() {
    std::map<pid_t, ProcessEntry> table;
    std::error_code error;
    for (const auto& directory : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = directory.path().filename();
        // Only the all-digit folders of /proc stand for processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto entry = readEntry(directory.path())) table[static_cast<pid_t>(std::stol(name))] = *entry;
    }
    return table;
}

// Climbs from parent to parent until `ancestor` turns up or a parent has no entry, as with parent
// 0. A process does not count as its own descendant.
bool descendsFrom(pid_t pid, pid_t ancestor, const std::map<pid_t, ProcessEntry>& table) {
    for (auto found = table.find(pid); found != table.end(); found = table.find(found->second.parent))
        if (found->second.parent == ancestor) return true;
    return false;
}

}  // namespace

std::optional<pid_t> waitForDescendant(pid_t ancestor, const std::string& name, std::chrono::milliseconds timeout) {
    const auto find = [&]() -> std::optional<pid_t> {
        const auto table = processTable();
        for (const auto& [pid, entry] : table)
            if (entry.name == name && descendsFrom(pid, ancestor, table)) return pid;
        return std::nullopt;
    };
    return pollUntil(find, [](const auto& pid) { return pid.has_value(); }, timeout);
}

bool waitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
    const auto ended = [pid] {
        const auto entry = readEntry("/proc/" + std::to_string(pid));
        return !entry || entry->state == 'Z';
    };
    return pollUntil(ended, [](bool done) { return done; }, timeout);
}

}  // namespace tarrow::testing
