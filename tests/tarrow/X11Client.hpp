#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "Screenshot.hpp"

#include <sys/types.h>

typedef struct _XDisplay Display;

namespace tarrow::testing {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowGeometry&) const = default;

    friend std::ostream& operator<<(std::ostream& out, const WindowGeometry& geometry) {
        return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+" << geometry.y;
    }
};

// Looks at and acts on other programs' windows as a window manager would.
class X11Client {
public:
    using WindowId = unsigned long;

    explicit X11Client(const std::string& display);

    // The mapped top-level window of process `pid`, once it appears.
    std::optional<WindowId> waitForWindowOf(pid_t pid, std::chrono::milliseconds timeout);

    // Position relative to the screen, size of the window itself.
    WindowGeometry geometry(WindowId window);

    // The geometry once it equals `expected`, or as it is after `timeout`: a program may still
    // be placing its window when it is first shown.
    WindowGeometry waitForGeometry(WindowId window, const WindowGeometry& expected, std::chrono::milliseconds timeout);

    // The title the program gave its window (_NET_WM_NAME), empty when there is none.
    std::string title(WindowId window);

    // The window's pixels as they are on the screen now.
    Screenshot capture(WindowId window);

    // What a window manager's close button sends (WM_DELETE_WINDOW).
    void askToClose(WindowId window);

    // A press and release of the first mouse button at (x, y) of the window, as the pointer
    // device itself would make them: the program sees a person's click.
    void click(WindowId window, int x, int y);

private:
    struct DisplayCloser {
        void operator()(Display* display) const;
    };

    std::optional<WindowId> mappedWindowOf(pid_t pid);

    std::unique_ptr<Display, DisplayCloser> display_;
};

}  // namespace tarrow::testing
