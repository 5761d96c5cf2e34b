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

gboolean stopOn(gpointer signal) {
    stopHandler()(static_cast<const StopSignal*>(signal)->name);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void onStopSignal(std::function<void(std::string_view signalName)> stop) {
    stopHandler() = std::move(stop);
    for (const auto& signal : stopSignals)
        g_unix_signal_add(signal.number, stopOn, const_cast<StopSignal*>(&signal));
}

}  // namespace tarrow
