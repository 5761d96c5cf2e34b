/*
 * Turns a session's outcome into an exit status, writing the URL or the reason on the way. A
 * cancellation writes nothing.
 */
#include "tarrow/SessionReport.hpp"

namespace tarrow {

namespace {

// Merges several lambdas into one callable by inheriting their call operators. std::visit needs a
// match for each alternative, so a new outcome without a handler does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

ExitStatus reportSessionResult(const SessionResult& result, StandardStreams& streams) {
    return std::visit(
        Overloaded{
            [&](const CallbackReceived& received) {
                if (streams.writeOut(received.url)) return ExitStatus::callbackPrinted;
                // A parent that never read the URL must not see success.
                streams.writeError("The callback URL could not be written to standard output");
                return ExitStatus::failed;
            },
            [](const Cancelled&) { return ExitStatus::cancelled; },
            [&](const Failed& failed) {
                streams.writeError(failed.description);
                return ExitStatus::failed;
            },
            [&](const EndedWithoutAnswer&) {
                streams.writeError(noAnswerMessage);
                return ExitStatus::failed;
            },
        },
        result);
}

}  // namespace tarrow
