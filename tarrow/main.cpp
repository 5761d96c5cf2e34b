#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <gtk/gtk.h>

#include "ProjectVersion.hpp"
#include "tarrow/CommandLine.hpp"
#include "tarrow/ReservedStandardOutput.hpp"
#include "tarrow/SessionReport.hpp"
#include "tarrow/WebAuthenticationSession.hpp"

namespace {

int exitWith(tarrow::ExitStatus status) { return static_cast<int>(status); }

int signIn(const tarrow::SignInRequest& request) {
    tarrow::ReservedStandardOutput out;
    if (!gtk_init_check()) {
        std::cerr << tarrow::couldNotOpenMessage << ": no display is available\n";
        return exitWith(tarrow::ExitStatus::failed);
    }

    std::optional<tarrow::SessionResult> result;
    tarrow::WebAuthenticationSession session(request.url, request.callbackScheme, request.loadTimeout,
                                             [&result](tarrow::SessionResult ended) { result = std::move(ended); });
    try {
        session.start();
    } catch (const tarrow::CouldNotOpen& refused) {
        std::cerr << refused.what() << '\n';
        return exitWith(tarrow::ExitStatus::failed);
    }
    while (!result) g_main_context_iteration(nullptr, TRUE);
    // A parent that stopped reading must turn into a failed write, not a silent death. Set only
    // now so that the web helper processes keep the default.
    std::signal(SIGPIPE, SIG_IGN);
    return exitWith(tarrow::reportSessionResult(*result, out, std::cerr));
}

}  // namespace

int main(int argc, char** argv) {
    tarrow::Invocation invocation;
    try {
        invocation = tarrow::parseCommandLine({argv, argv + argc});
    } catch (const tarrow::UsageError& error) {
        if (*error.what()) std::cerr << error.what() << '\n';
        std::cerr << tarrow::usageMessage << '\n';
        return exitWith(tarrow::ExitStatus::usageError);
    }
    if (std::holds_alternative<tarrow::HelpRequested>(invocation)) {
        std::cout << tarrow::helpText();
        return EXIT_SUCCESS;
    }
    if (std::holds_alternative<tarrow::VersionRequested>(invocation)) {
        std::cout << "tarrow " << Project::version << '\n';
        return EXIT_SUCCESS;
    }
    return signIn(std::get<tarrow::SignInRequest>(invocation));
}
