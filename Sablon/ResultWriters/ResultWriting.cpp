#include "Sablon/ResultWriters/ResultWriting.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Sablon {

namespace {

// Results hold finite, non-negative times; anything else is shown clamped rather than overflowing
// the whole-number parts.
float displayableSeconds(float seconds) {
    constexpr float longest = 1e9f;
    if (std::isnan(seconds)) return 0;
    return std::clamp(seconds, 0.0f, longest);
}

bool isUnreservedInURL(unsigned char character) {
    return std::isalnum(character) || character == '-' || character == '.' || character == '_' || character == '~' ||
           character == '/';
}

}  // namespace

std::string ResultWriting::formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker) {
    const float value = displayableSeconds(seconds);
    const int hours = static_cast<int>(value / 3600);
    const int minutes = static_cast<int>(std::fmod(value, 3600.0f) / 60);
    const int secs = static_cast<int>(std::fmod(value, 60.0f));
    const int milliseconds = static_cast<int>((value - std::floor(value)) * 1000);
    char text[64];
    if (alwaysIncludeHours || hours > 0) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", minutes, secs);
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%03d", milliseconds);
    return text + decimalMarker + fraction;
}

std::string ResultWriting::formatSegment(int index, float start, float end, const std::string& text) {
    return std::to_string(index) + "\n" + formatTime(start, true, ",") + " --> " + formatTime(end, true, ",") + "\n" +
           text + "\n\n";
}

std::string ResultWriting::formatTiming(float start, float end, const std::string& text) {
    return formatTime(start, false, ".") + " --> " + formatTime(end, false, ".") + "\n" + text + "\n\n";
}

std::filesystem::path ResultWriting::targetPath(const std::string& file, const std::string& extension) const {
    // The name comes from callers: it may name a file in the folder, never another folder.
    if (file.empty() || file == "." || file == ".." || file.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        throw std::invalid_argument("Not a file name: \"" + file + "\"");
    }
    return std::filesystem::path(outputDir()) / (file + extension);
}

std::string ResultWriting::fileURL(const std::filesystem::path& path) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char character : std::filesystem::absolute(path).lexically_normal().string()) {
        if (isUnreservedInURL(character)) {
            url += static_cast<char>(character);
        } else {
            url += '%';
            url += hexDigits[character >> 4];
            url += hexDigits[character & 0xF];
        }
    }
    return url;
}

}  // namespace Sablon
