/*
 * Looks at and acts on other programs' windows through one Xlib connection, opened by the
 * constructor and closed by the unique_ptr's deleter. A window is found by comparing _NET_WM_PID
 * on the root window's direct children with the wanted pid, and the id that comes back is what the
 * other methods take. The waiting methods repeat the plain queries through pollUntil. capture and
 * click ask for the geometry first, so they work with the window's place and size at the time of
 * the call.
 */
#include "X11Client.hpp"

#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "Polling.hpp"

namespace tarrow::testing {

namespace {

// Gives nullopt for a window without the property, so that window matches no pid.
std::optional<pid_t> windowPid(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    // Offset and length count 32-bit units: 0 and 1 read a single value.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) != Success || !data)
        return std::nullopt;
    std::optional<pid_t> pid;
    // Xlib hands 32-bit properties back as longs.
    if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    return pid;
}

}  // namespace

void X11Client::DisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

// XOpenDisplay returns null on failure. A unique_ptr doesn't run its deleter on null, so the throw
// below never leads to XCloseDisplay on a null display.
X11Client::X11Client(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("cannot open display " + display);
}

std::optional<X11Client::WindowId> X11Client::waitForWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
    return pollUntil([&] { return mappedWindowOf(pid); }, [](const auto& window) { return window.has_value(); },
                     timeout);
}

// Looks only at direct children of the root, in the order XQueryTree lists them, and stops at the
// first match.
std::optional<X11Client::WindowId> X11Client::mappedWindowOf(pid_t pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_.get(), DefaultRootWindow(display_.get()), &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<WindowId> found;
    for (unsigned int index = 0; index < count && !found; ++index) {
        XWindowAttributes attributes;
        // The order matters: a nullopt pid compares unequal, and `attributes` is uninitialized
        // until XGetWindowAttributes has succeeded. IsViewable leaves out windows that exist but
        // are not shown yet.
        if (windowPid(display_.get(), children[index]) == pid &&
            XGetWindowAttributes(display_.get(), children[index], &attributes) && attributes.map_state == IsViewable)
            found = children[index];
    }
    // The list belongs to Xlib's allocator, and is null when the root has no children.
    if (children) XFree(children);
    return found;
}

WindowGeometry X11Client::geometry(WindowId window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_.get(), window, &attributes);
    Window child = 0;
    int x = 0;
    int y = 0;
    // The attributes' own x and y are relative to the parent window, so the window's origin (0, 0)
    // is translated to root coordinates instead.
    XTranslateCoordinates(display_.get(), window, DefaultRootWindow(display_.get()), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

WindowGeometry X11Client::waitForGeometry(WindowId window, const WindowGeometry& expected,
                                          std::chrono::milliseconds timeout) {
    return pollUntil([&] { return geometry(window); }, [&](const auto& current) { return current == expected; },
                     timeout);
}

std::string X11Client::title(WindowId window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display_.get(), "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_.get(), "UTF8_STRING", False);
    // 1024 units of 32 bits are 4096 bytes; a longer title is cut there.
    if (XGetWindowProperty(display_.get(), window, property, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                           &data) != Success || !data)
        return {};
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

Screenshot X11Client::capture(WindowId window) {
    const auto size = geometry(window);
    // X serves this only for a viewable window whose rectangle lies within the screen.
    XImage* image = XGetImage(display_.get(), window, 0, 0, static_cast<unsigned>(size.width),
                              static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot capture the window");
    Screenshot shot{size.width, size.height, {}};
    shot.pixels.reserve(static_cast<std::size_t>(size.width) * size.height);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            // The shifts fit masks of 0xff0000, 0xff00 and 0xff: a pixel of 0x336699 becomes 51,
            // 102, 153.
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.pixels.push_back({static_cast<int>((pixel & image->red_mask) >> 16),
                                   static_cast<int>((pixel & image->green_mask) >> 8),
                                   static_cast<int>(pixel & image->blue_mask)});
        }
    XDestroyImage(image);
    return shot;
}

void X11Client::askToClose(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Format 32 means the message is read from data.l, with the protocol's atom first and a
    // timestamp second.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display_.get(), window, False, NoEventMask, &event);
    // No reply is awaited, so without the flush the request could stay in Xlib's output buffer.
    XFlush(display_.get());
}

void X11Client::click(WindowId window, int x, int y) {
    const auto where = geometry(window);
    // The pointer moves in screen coordinates: for a window at (100, 50), a click at (10, 20)
    // lands on (110, 70). The press goes to whichever window is on top there.
    XTestFakeMotionEvent(display_.get(), DefaultScreen(display_.get()), where.x + x, where.y + y, CurrentTime);
    XTestFakeButtonEvent(display_.get(), Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_.get(), Button1, False, CurrentTime);
    XFlush(display_.get());
}

}  // namespace tarrow::testing
