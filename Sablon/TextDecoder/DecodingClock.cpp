/*
 * Reads the system clock, as fractional epoch seconds or as formatted UTC text.
 */
#include "Sablon/TextDecoder/DecodingClock.hpp"

#include <chrono>
#include <ctime>

namespace Sablon {

double currentAbsoluteTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string currentDateText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The text takes 25 characters plus the terminator, so 40 suffice.
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

}  // namespace Sablon
