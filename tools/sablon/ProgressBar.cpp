/*
 * Shows progress on one terminal line and keeps it current from a thread of its own. On each round
 * the thread calls draw(), which asks the callbacks for the progress, the width and any byte
 * counts, and line() fits the text to that width. The thread holds mutex_ except while it waits,
 * so printAbove() can erase, print and redraw between two frames; the callbacks may therefore run
 * on either thread. The destructor ends the thread before it erases the bar.
 */
#include "tools/sablon/ProgressBar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "Platform/Text/CharacterClasses.hpp"
#include "Platform/Text/Utf8.hpp"

namespace tools::sablon {

namespace {

constexpr std::size_t fullBarWidth = 24;
constexpr std::size_t narrowestBar = 8;
// A file name is cut no shorter than this before anything else goes.
constexpr std::size_t shortestName = 12;
constexpr auto redrawInterval = std::chrono::milliseconds(200);
constexpr std::u32string_view ellipsis = U"...";

std::string clock(double seconds) {
    // Rounded before the split, so 59.6 seconds gives 1:00 and not 0:60. Minutes run on past the
    // hour: 3725 seconds is 62:05.
    const auto whole = static_cast<long>(std::max(0.0, std::round(seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Counts columns, not characters, since the two can differ and the line has to fit the terminal's
// width.
std::size_t columnsOf(std::u32string_view text) {
    std::size_t columns = 0;
    for (const auto character : text) columns += Platform::Text::terminalColumns(character);
    return columns;
}

// The characters of `text` from the start (or the end) that fit in `columns`.
std::u32string_view fitting(std::u32string_view text, std::size_t columns, bool fromEnd) {
    std::size_t used = 0;
    std::size_t count = 0;
    while (count < text.size()) {
        const auto next = fromEnd ? text[text.size() - 1 - count] : text[count];
        // Stops at the first character that does not fit, even if a narrower one follows, so the
        // result is one unbroken piece of the text.
        if (used + Platform::Text::terminalColumns(next) > columns) break;
        used += Platform::Text::terminalColumns(next);
        ++count;
    }
    return fromEnd ? text.substr(text.size() - count) : text.substr(0, count);
}

// The name in at most `columns`, its middle replaced by "..." when it is longer: the end keeps the
// extension in sight.
std::u32string shortened(std::u32string_view name, std::size_t columns) {
    if (columnsOf(name) <= columns) return std::u32string(name);
    // With three columns or fewer the dots would leave no room for the name, so its start is shown
    // alone.
    if (columns <= ellipsis.size()) return std::u32string(fitting(name, columns, false));
    const auto room = columns - ellipsis.size();
    // For 12 columns, 9 remain beside the dots: 4 for the end and 5 for the start, so
    // interview-final.wav becomes inter....wav. The start also gets what a wide character leaves
    // unused at the end.
    const auto tail = fitting(name, room / 2, true);
    return std::u32string(fitting(name, room - columnsOf(tail), false)) + std::u32string(ellipsis) +
           std::u32string(tail);
}

// A file name as a terminal line can show it: control characters would move the cursor.
std::u32string printable(const std::string& label) {
    auto characters = Platform::Text::codePoints(Platform::Text::decodeUtf8Lossy(label));
    for (auto& character : characters) {
        if (character < 0x20 || (character >= 0x7F && character < 0xA0)) character = U'?';
    }
    return characters;
}

std::string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

std::vector<std::string> downloadDetails(const ByteCounts& bytes, double elapsed) {
    std::vector<std::string> details{"  " + megabytes(bytes.done) + "/" + megabytes(bytes.total) + " MB"};
    // The speed counts bytes transferred, not bytes done. With 60 of 100 MB done but 20 MB
    // transferred in 10 seconds, it is 2 MB/s, and the remaining 40 MB take 0:20.
    const double rate = elapsed > 0 ? static_cast<double>(bytes.transferred) / elapsed : 0.0;
    if (rate > 0) {
        details.push_back("  " + clock(static_cast<double>(std::max<std::int64_t>(bytes.total - bytes.done, 0)) / rate) +
                          " left");
        details.push_back("  " + megabytes(static_cast<std::int64_t>(rate)) + " MB/s");
    }
    // Comes last because line() drops details from the end.
    details.push_back("  " + clock(elapsed) + " elapsed");
    return details;
}

}  // namespace

// The thread starts during initialization and may draw before the constructor returns. Members are
// initialized in the order they are declared, so redraw_ must be declared after all that draw()
// uses.
ProgressBar::ProgressBar(std::ostream& terminal, std::string label, std::optional<double> audioSeconds,
                         std::function<double()> fraction, std::function<std::size_t()> columns,
                         std::function<std::optional<ByteCounts>()> bytes)
    : terminal_(terminal),
      label_(std::move(label)),
      audioSeconds_(audioSeconds),
      fraction_(std::move(fraction)),
      columns_(std::move(columns)),
      bytes_(std::move(bytes)),
      redraw_([this](std::stop_token stop) { redrawUntilStopped(stop); }) {}

ProgressBar::~ProgressBar() {
    // The request also wakes the thread from its wait, so join() need not sit out the interval.
    // After it no other thread draws, and clear() needs no lock.
    redraw_.request_stop();
    redraw_.join();
    clear();
}

void ProgressBar::printAbove(const std::function<void()>& print) {
    const std::lock_guard lock(mutex_);
    clear();
    // What is printed must end with a newline: draw() begins by erasing the line the cursor is on.
    print();
    draw();
}

std::string ProgressBar::line(const std::string& label, double fraction, double elapsed,
                              std::optional<double> audioSeconds, std::size_t columns, std::optional<ByteCounts> bytes) {
    // A fraction above 1 would make `filled` exceed the bar's width, and the unsigned subtraction
    // in compose would wrap.
    fraction = std::clamp(fraction, 0.0, 1.0);
    char percent[16];
    // Cut, not rounded, so that 99.9% does not show as 100%.
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    // What follows the bar, the least needed last.
    std::vector<std::string> details{"  " + clock(elapsed) + " elapsed"};
    if (bytes) {
        details = downloadDetails(*bytes, elapsed);
    } else if (fraction > 0) {
        // Assumes the pace so far holds: 30 seconds for a quarter gives 30 * 0.75 / 0.25 = 90,
        // shown as 1:30. At fraction 0 this would divide by zero.
        details.push_back("  " + clock(elapsed * (1 - fraction) / fraction) + " left");
        if (audioSeconds && *audioSeconds > 0) {
            char rtf[32];
            // Time spent per second of audio done: 30 seconds for a quarter of 600 gives 30 / 150
            // = 0.20.
            std::snprintf(rtf, sizeof rtf, "  RTF %.2f", elapsed / (fraction * *audioSeconds));
            details.push_back(rtf);
        }
    }
    const auto compose = [&](std::u32string_view name, std::size_t barWidth, std::size_t detailCount) {
        const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(barWidth));
        std::u32string text(name);
        if (!text.empty()) text += U' ';
        text += U'[' + std::u32string(filled, U'#') + std::u32string(barWidth - filled, U'.') + U"] ";
        std::string tail = percent;
        for (std::size_t index = 0; index < detailCount; ++index) tail += details[index];
        return text + Platform::Text::codePoints(tail);
    };
    // The last column stays empty: a character there makes some terminals wrap.
    const auto room = std::max<std::size_t>(columns, 2) - 1;
    const auto name = printable(label);
    const auto fits = [&](const std::u32string& text) { return columnsOf(text) <= room; };
    const auto withFullName = compose(name, fullBarWidth, details.size());
    if (fits(withFullName)) return Platform::Text::encodeUtf8(withFullName);

    // The name gives way first, then the details from the last, then the bar's width, then the name.
    const auto others = columnsOf(compose(U"", fullBarWidth, details.size())) + 1;
    // What a line with all details leaves for the name, the space after it included. With the
    // three details of the examples above the rest takes 67 columns, so an 80-column terminal
    // leaves 79 - 67 = 12.
    const auto nameRoom = room > others ? room - others : 0;
    // Where less room is left than the shortest name needs, the name keeps up to 12 columns and
    // the loops below take the space elsewhere.
    auto shortName = shortened(name, std::max(nameRoom, std::min(shortestName, columnsOf(name))));
    // Tries all details first and none last; testing before the decrement lets the unsigned count
    // reach 0 and stop. At 60 columns a 12-column name keeps only the elapsed time: 13 + 27 + 4 +
    // 14 = 58 of 59.
    for (std::size_t kept = details.size() + 1; kept-- > 0;) {
        const auto text = compose(shortName, fullBarWidth, kept);
        if (fits(text)) return Platform::Text::encodeUtf8(text);
    }
    // Tries widths 24, 20, 16, 12 and 8.
    for (std::size_t barWidth = fullBarWidth; barWidth >= narrowestBar; barWidth -= 4) {
        const auto text = compose(shortName, barWidth, 0);
        if (fits(text)) return Platform::Text::encodeUtf8(text);
    }
    // The last resort drops the name and cuts the 15 columns of the smallest bar and its
    // percentage to whatever room there is.
    return Platform::Text::encodeUtf8(fitting(compose(U"", narrowestBar, 0), room, false));
}

void ProgressBar::redrawUntilStopped(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        draw();
        // The predicate is always false, so only the interval or a stop request ends the wait. The
        // lock is released meanwhile, which is when printAbove() gets its turn.
        wake_.wait_for(lock, stop, redrawInterval, [] { return false; });
    }
}

void ProgressBar::draw() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    const auto bytes = bytes_ ? bytes_() : std::nullopt;
    // Returns to the first column and erases the line, so a shorter text leaves nothing of a
    // longer one behind. No newline follows, hence the flush.
    terminal_ << "\r\033[K" << line(label_, fraction_(), elapsed.count(), audioSeconds_, columns_(), bytes) << std::flush;
}

void ProgressBar::clear() { terminal_ << "\r\033[K" << std::flush; }

}  // namespace tools::sablon
