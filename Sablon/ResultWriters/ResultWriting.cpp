/*
 * Carries out the steps of saving that do not depend on the format: naming the target, formatting
 * times and cues, and building the returned URL. write checks the name first, then asks the
 * subclass for its text and hands it to writeAtomically. Both cue formatters rely on formatTime
 * and end with the blank line that closes a cue.
 */
#include "Sablon/ResultWriters/ResultWriting.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Sablon/ResultWriters/AtomicFile.hpp"

namespace Sablon {

namespace {

// Results hold finite, non-negative times; anything else is shown clamped rather than overflowing
// the whole-number parts.
float displayableSeconds(float seconds) {
    constexpr float longest = 1e9f;
    // NaN is caught first because clamp would pass it through, and rounding it to an integer has
    // no defined result.
    if (std::isnan(seconds)) return 0;
    return std::clamp(seconds, 0.0f, longest);
}

// The slash counts as unreserved here so that path separators stay as they are.
bool isUnreservedInURL(unsigned char character) {
    return std::isalnum(character) || character == '-' || character == '.' || character == '_' || character == '~' ||
           character == '/';
}

}  // namespace

// Rounding to milliseconds comes before the split, so a carry reaches the minutes: 59.9996 s
// becomes 60000 ms and then "01:00.000", not "00:60.000".
std::string ResultWriting::formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker) {
    // Rounded to the nearest millisecond: 16.62 s, stored as 16.6199989, is 16.620.
    const auto total = std::llround(static_cast<double>(displayableSeconds(seconds)) * 1000);
    const auto hours = total / 3'600'000;
    const auto minutes = total / 60'000 % 60;
    const auto secs = total / 1000 % 60;
    // The clamp bounds the hours at 277777, so the text fits the buffer.
    char text[64];
    if (alwaysIncludeHours || hours > 0) {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(secs));
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(secs));
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%03lld", static_cast<long long>(total % 1000));
    return text + decimalMarker + fraction;
}

std::string ResultWriting::formatSegment(int index, float start, float end, const std::string& text) {
    return std::to_string(index) + "\n" + formatTime(start, true, ",") + " --> " + formatTime(end, true, ",") + "\n" +
           text + "\n\n";
}

std::string ResultWriting::formatTiming(float start, float end, const std::string& text) {
    return formatTime(start, false, ".") + " --> " + formatTime(end, false, ".") + "\n" + text + "\n\n";
}

std::string ResultWriting::write(const TranscriptionResult& result, const std::string& file,
                                 const std::optional<Options>& options) {
    const auto target = targetPath(file, fileExtension());
    // The contents come first: a result that cannot be encoded leaves no file.
    writeAtomically(target, contents(result, options));
    return fileURL(target);
}

// The set of refused characters is built with an explicit length of 2, since the NUL in it would
// otherwise end the literal.
std::filesystem::path ResultWriting::targetPath(const std::string& file, const std::string& extension) const {
    // The name comes from callers: it may name a file in the folder, never another folder.
    if (file.empty() || file == "." || file == ".." || file.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        throw std::invalid_argument("Not a file name: \"" + file + "\"");
    }
    // Appending keeps dots in the name: "talk.part1" with ".srt" gives "talk.part1.srt".
    return std::filesystem::path(outputDir()) / (file + extension);
}

std::string ResultWriting::fileURL(const std::filesystem::path& path) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char character : std::filesystem::absolute(path).lexically_normal().string()) {
        if (isUnreservedInURL(character)) {
            url += static_cast<char>(character);
        } else {
            // High half first: a space, 0x20, becomes "%20", and a character of several bytes gets
            // one escape for each byte.
            url += '%';
            url += hexDigits[character >> 4];
            url += hexDigits[character & 0xF];
        }
    }
    return url;
}

}  // namespace Sablon
