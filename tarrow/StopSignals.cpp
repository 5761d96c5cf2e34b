/*
 * Installs one GLib signal source per table entry; each source gets its entry's index as user
 * data, looks up the name with it and passes that name to a single shared handler.
 */
#include "tarrow/StopSignals.hpp"

#include <array>
#include <csignal>

#include <glib-unix.h>

namespace tarrow {

namespace {

struct StopSignal {
    int number;
    const char* name;
};

constexpr std::array<StopSignal, 3> stopSignals = {{{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}};

std::function<void(std::string_view)>& stopHandler() {
    static std::function<void(std::string_view)> handler;
    return handler;
}

gboolean stopOn(gpointer index) {
    stopHandler()(stopSignals[static_cast<std::size_t>(GPOINTER_TO_INT(index))].name);
    // Keeps the source installed, so a repeated signal calls the handler again.
    return G_SOURCE_CONTINUE;
}

}  // namespace

void onStopSignal(std::function<void(std::string_view signalName)> stop) {
    stopHandler() = std::move(stop);
    for (std::size_t index = 0; index < stopSignals.size(); ++index)
        g_unix_signal_add(stopSignals[index].number, stopOn, GINT_TO_POINTER(static_cast<int>(index)));
}

}  // namespace tarrow
