#pragma once

#include <functional>

namespace tarrow {

inline constexpr const char* displayLostMessage = "The sign-in window lost its display";

// Calls `lost` when the connection to the X11 display breaks; `lost` must end the process, since
// nothing more can be drawn or read. The toolkit's own answer is a status that looks like the
// user's cancellation. On other displays the toolkit keeps its own.
void onDisplayLost(std::function<void()> lost);

}  // namespace tarrow
