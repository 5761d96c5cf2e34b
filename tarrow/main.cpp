/*
 * Parses the command line, answers help, version and usage errors directly, and otherwise runs one
 * sign-in on GLib's main context until a result arrives. Library output is diverted before GTK
 * starts. The session's completion handler fills a single optional, which ends the loop; losing
 * the display bypasses the loop and exits from its own callback.
 */
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <gtk/gtk.h>

#include "ProjectVersion.hpp"
#include "tarrow/CommandLine.hpp"
#include "tarrow/DisplayLoss.hpp"
#include "tarrow/LibraryLog.hpp"
#include "tarrow/SessionReport.hpp"
#include "tarrow/StandardStreams.hpp"
#include "tarrow/StopSignals.hpp"
#include "tarrow/WebAuthenticationSession.hpp"
#include "tarrow/WebProcessLeftovers.hpp"

namespace {

int exitWith(tarrow::ExitStatus status) { return static_cast<int>(status); }

// Tells the parent how it ended and leaves nothing of the session behind.
int end(const tarrow::SessionResult& result, tarrow::StandardStreams& streams) {
    // A parent that stopped reading must turn into a failed write, not a silent death. Set only
    // now so that the web helper processes keep the default.
    std::signal(SIGPIPE, SIG_IGN);
    const auto status = tarrow::reportSessionResult(result, streams);
    tarrow::removeWebProcessLeftovers();
    return exitWith(status);
}

int signIn(const tarrow::SignInRequest& request) {
    tarrow::keepLibraryLogOffStandardError();
    tarrow::StandardStreams streams;
    tarrow::removeLeftoversOfEndedPrograms();
    if (!gtk_init_check()) {
        streams.writeError(std::string(tarrow::couldNotOpenMessage) + ": no display is available");
        return exitWith(tarrow::ExitStatus::failed);
    }
    // _Exit skips destructors and atexit handlers, so end() has to report the result and remove
    // the folders before it.
    tarrow::onDisplayLost([&streams] { std::_Exit(end(tarrow::Failed{tarrow::displayLostMessage}, streams)); });

    // Declared before the session, whose completion handler writes to it, so that it outlives the
    // session.
    std::optional<tarrow::SessionResult> result;
    tarrow::WebAuthenticationSession session(request,
                                             [&result](tarrow::SessionResult ended) { result = std::move(ended); });
    // A stop signal takes the same way out as any other ending: stop() completes the session,
    // which sets the result and ends the loop below.
    tarrow::onStopSignal([&session](std::string_view signal) {
        session.stop(std::string(tarrow::stoppedMessage) + std::string(signal));
    });
    try {
        session.start();
    } catch (const tarrow::CouldNotOpen& refused) {
        streams.writeError(refused.what());
        return exitWith(tarrow::ExitStatus::failed);
    }
    while (!result) g_main_context_iteration(nullptr, TRUE);
    // Comes before end(), so that the page's process is told to stop before its folders are
    // removed.
    session.endPage();
    return end(*result, streams);
}

}  // namespace

int main(int argc, char** argv) {
    tarrow::Invocation invocation;
    try {
        invocation = tarrow::parseCommandLine({argv, argv + argc});
    } catch (const tarrow::UsageError& error) {
        // The reason last: a parent shows the last line.
        std::cerr << tarrow::usageMessage << '\n' << error.what() << '\n';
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
