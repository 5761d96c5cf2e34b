#pragma once

#include <ostream>

#include "tarrow/ExitStatus.hpp"
#include "tarrow/ReservedStandardOutput.hpp"
#include "tarrow/SessionResult.hpp"

namespace tarrow {

inline constexpr const char* noAnswerMessage = "The sign-in ended without an answer";

// Tells the parent how the session ended. Only the callback URL goes to `out`; it never goes
// to `errors`, since it carries the authorisation code.
ExitStatus reportSessionResult(const SessionResult& result, ReservedStandardOutput& out, std::ostream& errors);

}  // namespace tarrow
