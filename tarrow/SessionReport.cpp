#include "tarrow/SessionReport.hpp"

namespace tarrow {

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

ExitStatus reportSessionResult(const SessionResult& result, ReservedStandardOutput& out, std::ostream& errors) {
    return std::visit(
        Overloaded{
            [&](const CallbackReceived& received) {
                if (out.writeLine(received.url)) return ExitStatus::callbackPrinted;
                // A parent that never read the URL must not see success.
                errors << "The callback URL could not be written to standard output\n" << std::flush;
                return ExitStatus::failed;
            },
            [](const Cancelled&) { return ExitStatus::cancelled; },
            [&](const Failed& failed) {
                errors << failed.description << '\n' << std::flush;
                return ExitStatus::failed;
            },
            [&](const EndedWithoutAnswer&) {
                errors << noAnswerMessage << '\n' << std::flush;
                return ExitStatus::failed;
            },
        },
        result);
}

}  // namespace tarrow
