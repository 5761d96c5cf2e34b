#pragma once

#include "tarrow/ExitStatus.hpp"
#include "tarrow/StandardStreams.hpp"
#include "tarrow/SessionResult.hpp"

namespace tarrow {

inline constexpr const char* noAnswerMessage = "The sign-in ended without an answer";

// Tells the parent how the session ended. Only the callback URL goes to standard output; it never
// goes to standard error, since it carries the authorisation code.
ExitStatus reportSessionResult(const SessionResult& result, StandardStreams& streams);

}  // namespace tarrow
