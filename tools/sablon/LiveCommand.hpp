#pragma once

#include <functional>
#include <memory>

#include <CLI/CLI.hpp>

#include "Platform/Audio/AudioInputSystem.hpp"
#include "tools/sablon/Program.hpp"

namespace tools::sablon {

// What the live command records from and how it is stopped.
struct LiveEnvironment {
    std::shared_ptr<const Platform::Audio::AudioInputSystem> inputSystem;
    // Ctrl-C (SIGINT) and SIGTERM stop the recording.
    bool stopOnInterrupt = true;
    // Called once the microphone records, with what stops the recording.
    std::function<void(std::function<void()> stop)> onRecording;
};

// "live": the microphone through the stream transcriber. Confirmed text is printed as it is
// confirmed; on a terminal the unconfirmed tail is redrawn in place below it. Stopping prints the
// text still unconfirmed. Without an input device it fails with the sound system's message.
CommandDefinition defineLiveWith(LiveEnvironment environment);
// The same on the machine's sound system.
void defineLive(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
