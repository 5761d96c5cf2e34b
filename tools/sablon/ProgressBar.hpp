#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace tools::sablon {

// A one-line bar on a terminal, redrawn a few times a second from its own thread while work runs:
// percent done, elapsed and estimated remaining time, and for audio the real-time factor.
class ProgressBar {
public:
    // `fraction` is read from the bar's thread; `audioSeconds` is the length of the audio, if any.
    ProgressBar(std::ostream& terminal, std::string label, std::optional<double> audioSeconds,
                std::function<double()> fraction);
    // Clears the line.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Runs `print` (which writes whole lines elsewhere) with the bar cleared, then redraws it.
    void printAbove(const std::function<void()>& print);

    // The bar's text for a fraction done after `elapsed` seconds of `audioSeconds` of audio.
    static std::string line(const std::string& label, double fraction, double elapsed,
                            std::optional<double> audioSeconds);

private:
    void redrawUntilStopped(std::stop_token stop);
    void draw();
    void clear();

    std::ostream& terminal_;
    std::string label_;
    std::optional<double> audioSeconds_;
    std::function<double()> fraction_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread redraw_;
};

}  // namespace tools::sablon
