#include "tools/sablon/ProgressBar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tools::sablon {

namespace {

constexpr std::size_t barWidth = 24;
constexpr auto redrawInterval = std::chrono::milliseconds(200);

std::string clock(double seconds) {
    const auto whole = static_cast<long>(std::max(0.0, std::round(seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& terminal, std::string label, std::optional<double> audioSeconds,
                         std::function<double()> fraction)
    : terminal_(terminal),
      label_(std::move(label)),
      audioSeconds_(audioSeconds),
      fraction_(std::move(fraction)),
      redraw_([this](std::stop_token stop) { redrawUntilStopped(stop); }) {}

ProgressBar::~ProgressBar() {
    redraw_.request_stop();
    redraw_.join();
    clear();
}

void ProgressBar::printAbove(const std::function<void()>& print) {
    const std::lock_guard lock(mutex_);
    clear();
    print();
    draw();
}

std::string ProgressBar::line(const std::string& label, double fraction, double elapsed,
                              std::optional<double> audioSeconds) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto filled = static_cast<std::size_t>(fraction * barWidth);
    std::string text = label + " [" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] ";
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%3d%%  %s elapsed", static_cast<int>(fraction * 100),
                  clock(elapsed).c_str());
    text += numbers;
    if (fraction <= 0) return text;
    text += "  " + clock(elapsed * (1 - fraction) / fraction) + " left";
    if (audioSeconds && *audioSeconds > 0) {
        std::snprintf(numbers, sizeof numbers, "  RTF %.2f", elapsed / (fraction * *audioSeconds));
        text += numbers;
    }
    return text;
}

void ProgressBar::redrawUntilStopped(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        draw();
        wake_.wait_for(lock, stop, redrawInterval, [] { return false; });
    }
}

void ProgressBar::draw() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    terminal_ << "\r\033[K" << line(label_, fraction_(), elapsed.count(), audioSeconds_) << std::flush;
}

void ProgressBar::clear() { terminal_ << "\r\033[K" << std::flush; }

}  // namespace tools::sablon
