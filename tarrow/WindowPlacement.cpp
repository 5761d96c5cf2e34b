/*
 * Moves an X11 window to the middle of its monitor at the first layout of its surface, when the
 * size is known.
 */
#include "tarrow/WindowPlacement.hpp"

#include <gdk/x11/gdkx.h>

namespace tarrow {

namespace {

void centre(GdkSurface* surface, int width, int height, gpointer) {
    // Disconnecting first makes this run once; otherwise each later layout would pull back a
    // window the user has moved.
    g_signal_handlers_disconnect_by_func(surface, reinterpret_cast<gpointer>(centre), nullptr);
    GdkDisplay* display = gdk_surface_get_display(surface);
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // Monitor geometry is in logical pixels, X11 positions in device pixels.
    const int scale = gdk_surface_get_scale_factor(surface);
    // At scale 2, a window 800 wide on a monitor 1920 wide at x 0 goes to (1920 - 800) / 2 * 2 =
    // 1120.
    XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                (area.x + (area.width - width) / 2) * scale, (area.y + (area.height - height) / 2) * scale);
}

}  // namespace

void centreOnceLaidOut(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (GDK_IS_X11_SURFACE(surface)) g_signal_connect(surface, "layout", G_CALLBACK(centre), nullptr);
}

}  // namespace tarrow
