#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

namespace tarrow::testing {

// Asks the top-level window of process `pid` to close, as a window manager's close button does
// (WM_DELETE_WINDOW). Waits up to `timeout` for the window to appear; false if it never does.
bool closeWindowOf(pid_t pid, const std::string& display, std::chrono::milliseconds timeout);

}  // namespace tarrow::testing
