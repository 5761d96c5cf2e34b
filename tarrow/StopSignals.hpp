#pragma once

#include <functional>
#include <string_view>

namespace tarrow {

// Followed by the signal's name.
inline constexpr const char* stoppedMessage = "The sign-in was stopped by ";

// Calls `stop` with the signal's name ("SIGTERM") on the main loop when SIGTERM, SIGINT or SIGHUP
// arrives, in place of their default of ending the process at once: a sign-in that is stopped
// still ends its page and leaves nothing behind. Call once, before the main loop runs.
void onStopSignal(std::function<void(std::string_view signalName)> stop);

}  // namespace tarrow
