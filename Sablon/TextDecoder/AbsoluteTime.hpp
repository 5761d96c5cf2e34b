#pragma once

#include <string>

namespace Sablon {

// Wall-clock seconds since the Unix epoch, for the timings' absolute clock fields.
double currentAbsoluteTime();

// The current date and time, UTC, as "2026-12-13 21:07:33 +0000".
std::string currentDateText();

}  // namespace Sablon
