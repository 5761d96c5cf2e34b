#include "tarrow/DisplayLoss.hpp"

#include <cstdlib>

#include <gdk/x11/gdkx.h>

#include "tarrow/ExitStatus.hpp"

namespace tarrow {

namespace {

std::function<void()>& lostHandler() {
    static std::function<void()> handler;
    return handler;
}

int connectionBroke(Display*) {
    lostHandler()();
    // Xlib ends the process when this returns; it must not end as a cancellation.
    std::_Exit(static_cast<int>(ExitStatus::failed));
}

}  // namespace

void onDisplayLost(std::function<void()> lost) {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
    lostHandler() = std::move(lost);
    XSetIOErrorHandler(connectionBroke);
}

}  // namespace tarrow
