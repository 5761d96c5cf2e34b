#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace tools::sablon {

// Bytes of a download: done of the total, and how many of the done came over the network in this
// run (the rest were cached), which gives the rate.
struct ByteCounts {
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::int64_t transferred = 0;
};

// A one-line bar on a terminal, redrawn in place a few times a second from its own thread while work
// runs: percent done, elapsed and estimated remaining time, for audio the real-time factor, for a
// download the bytes, the rate and the time left at that rate. The
// line always fits the terminal's width, so it never wraps into lines that a redraw cannot reach.
class ProgressBar {
public:
    // `fraction`, `columns` (the terminal's width) and `bytes` are read from the bar's thread at each
    // redraw; `audioSeconds` is the length of the audio, if any.
    ProgressBar(std::ostream& terminal, std::string label, std::optional<double> audioSeconds,
                std::function<double()> fraction, std::function<std::size_t()> columns,
                std::function<std::optional<ByteCounts>()> bytes = {});
    // Clears the line.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Runs `print` (which writes whole lines elsewhere) with the bar cleared, then redraws it.
    void printAbove(const std::function<void()>& print);

    // The bar's text for a fraction done after `elapsed` seconds of `audioSeconds` of audio, in less
    // than `columns` columns: the label is shortened first ("long...name.wav"), then the real-time
    // factor, time left and time elapsed are left out, then the bar narrows, then the label goes.
    // With `bytes`, the details are the bytes, the time left at the rate so far, the rate and the time
    // elapsed, dropped in the reverse order.
    static std::string line(const std::string& label, double fraction, double elapsed,
                            std::optional<double> audioSeconds, std::size_t columns,
                            std::optional<ByteCounts> bytes = std::nullopt);

private:
    void redrawUntilStopped(std::stop_token stop);
    void draw();
    void clear();

    std::ostream& terminal_;
    std::string label_;
    std::optional<double> audioSeconds_;
    std::function<double()> fraction_;
    std::function<std::size_t()> columns_;
    std::function<std::optional<ByteCounts>()> bytes_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread redraw_;
};

}  // namespace tools::sablon
