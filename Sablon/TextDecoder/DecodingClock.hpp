#pragma once

#include <chrono>
#include <string>

namespace Sablon {

// Seconds elapsed since a steady-clock reading, for the timings' durations.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall-clock seconds since the Unix epoch, for the timings' absolute clock fields.
double currentAbsoluteTime();

// The current date and time, UTC, as "2026-12-13 21:07:33 +0000".
std::string currentDateText();

}  // namespace Sablon
