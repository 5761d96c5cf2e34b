#include <csignal>
#include <iostream>
#include <optional>

#include <gtk/gtk.h>

#include "tarrow/CommandLine.hpp"
#include "tarrow/ReservedStandardOutput.hpp"
#include "tarrow/SessionReport.hpp"
#include "tarrow/WebAuthenticationSession.hpp"

namespace {

int exitWith(tarrow::ExitStatus status) { return static_cast<int>(status); }

}  // namespace

int main(int argc, char** argv) {
    tarrow::ReservedStandardOutput out;
    const auto request = tarrow::parseCommandLine({argv, argv + argc});
    if (!request) {
        std::cerr << tarrow::usageMessage << '\n';
        return exitWith(tarrow::ExitStatus::usageError);
    }
    if (!gtk_init_check()) {
        std::cerr << tarrow::couldNotOpenMessage << ": no display is available\n";
        return exitWith(tarrow::ExitStatus::failed);
    }

    std::optional<tarrow::SessionResult> result;
    tarrow::WebAuthenticationSession session(request->url, request->callbackScheme,
                                             [&result](tarrow::SessionResult ended) { result = std::move(ended); });
    if (!session.start()) {
        std::cerr << tarrow::couldNotOpenMessage << '\n';
        return exitWith(tarrow::ExitStatus::failed);
    }
    while (!result) g_main_context_iteration(nullptr, TRUE);
    // A parent that stopped reading must turn into a failed write, not a silent death. Set only
    // now so that the web helper processes keep the default.
    std::signal(SIGPIPE, SIG_IGN);
    return exitWith(tarrow::reportSessionResult(*result, out, std::cerr));
}
