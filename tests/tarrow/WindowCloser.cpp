/*
 * Finds the visible window of a process on an X display and sends it a close request.
 * closeWindowOf opens a connection for this one call, asks mappedWindowOf again and again until a
 * window turns up or the deadline passes, then sends the message. mappedWindowOf relies on
 * windowPid, which reads the process id stored on a window.
 */
#include "WindowCloser.hpp"

#include <memory>
#include <optional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarrow::testing {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

std::optional<pid_t> windowPid(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) != Success || !data)
        return std::nullopt;
    std::optional<pid_t> pid;
    // Xlib returns each 32-bit item in an unsigned long, 8 bytes on 64-bit Linux, so the data must
    // be read as that type. A property of another type arrives with count 0 and gives no pid.
    if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    return pid;
}

std::optional<Window> mappedWindowOf(Display* display, pid_t pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int index = 0; index < count && !found; ++index) {
        XWindowAttributes attributes;
        // A window without a pid yields nullopt, which never equals pid. IsViewable also requires
        // the ancestors to be mapped.
        if (windowPid(display, children[index]) == pid && XGetWindowAttributes(display, children[index], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[index];
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool closeWindowOf(pid_t pid, const std::string& displayName, std::chrono::milliseconds timeout) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(displayName.c_str()));
    if (!display) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<Window> window;
    // The lookup comes before the clock check, so even a zero timeout tries once.
    while (!(window = mappedWindowOf(display.get(), pid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!window) return false;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), *window, False, NoEventMask, &event);
    XFlush(display.get());
    // True means the request was sent; the program may still be running.
    return true;
}

}  // namespace tarrow::testing
