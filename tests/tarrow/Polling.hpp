#pragma once

#include <chrono>
#include <thread>

namespace tarrow::testing {

// Reads `probe` every 50 ms until `done` accepts the value or `timeout` has passed; the last
// value read either way.
template <class Probe, class Done>
auto pollUntil(Probe probe, Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto value = probe();
    while (!done(value) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        value = probe();
    }
    return value;
}

}  // namespace tarrow::testing
