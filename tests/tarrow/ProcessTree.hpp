#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tarrow::testing {

// A process started, directly or not, by `ancestor` whose command name (as /proc shows it,
// at most 15 characters) is `name`; waits up to `timeout` for it to appear.
std::optional<pid_t> waitForDescendant(pid_t ancestor, const std::string& name, std::chrono::milliseconds timeout);

// True once process `pid` has ended (gone, or a zombie its parent has not yet reaped); waits up to
// `timeout`.
bool waitForEnd(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace tarrow::testing
