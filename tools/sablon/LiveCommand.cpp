/*
 * Transcribes the microphone while it records. The command's callback hands the parsed settings to
 * runLive, which loads the engine, wraps the sound system so that the chosen device is used, and
 * blocks in the stream transcriber. State changes come back through a callback that redraws the
 * display. Stopping goes the other way: a copyable function reaches the transcriber through a
 * pointer guarded by a mutex, cleared before the transcriber is destroyed. The display is finished
 * only after streaming has returned.
 */
#include "tools/sablon/LiveCommand.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include "FendralCore/Utilities/TextUtilities.hpp"
#include "Platform/Audio/PortAudioInputSystem.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/StreamTranscriber/AudioStreamTranscriber.hpp"
#include "tools/sablon/DecodingFlags.hpp"
#include "tools/sablon/EngineOptions.hpp"
#include "tools/sablon/InterruptWatch.hpp"

namespace tools::sablon {

namespace {

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioInputDevice;
using Platform::Audio::AudioInputStream;
using Platform::Audio::AudioInputSystem;
using State = ::Sablon::AudioStreamTranscriber::State;

// The sound system with the chosen device standing in for the default input.
class ChosenDeviceInput : public AudioInputSystem {
public:
    ChosenDeviceInput(std::shared_ptr<const AudioInputSystem> system, std::optional<std::uint32_t> device)
        : system_(std::move(system)), device_(device) {}

    std::vector<AudioInputDevice> devices() const override { return system_->devices(); }
    // A device named by the caller wins over the chosen one; with neither, the empty value goes
    // through to the wrapped system. openInputStream follows the same rule, so the format asked
    // for and the stream opened belong to the same device.
    AudioFormat inputFormat(std::optional<std::uint32_t> device) const override {
        return system_->inputFormat(device ? device : device_);
    }
    std::unique_ptr<AudioInputStream> openInputStream(std::optional<std::uint32_t> device, AudioFormat format,
                                                      std::uint32_t framesPerBuffer,
                                                      BufferHandler handler) const override {
        return system_->openInputStream(device ? device : device_, format, framesPerBuffer, std::move(handler));
    }

private:
    std::shared_ptr<const AudioInputSystem> system_;
    std::optional<std::uint32_t> device_;
};

struct LiveSettings {
    EngineOptions engine;
    DecodingFlags decoding;
    std::optional<std::uint32_t> device;
    bool listDevices = false;
};

// Prints confirmed segments as lines; on a terminal the unconfirmed text stays on the last line,
// redrawn as it changes.
class LiveDisplay {
public:
    explicit LiveDisplay(Console& console) : console_(console) {}

    // The old tail is erased first because confirmed lines start where it stood. printed_ counts
    // the segments already handled: with 3 handled and 5 confirmed, only indexes 3 and 4 are
    // printed. This relies on confirmed segments only ever being appended.
    void show(const State& state) {
        clearTail();
        for (; printed_ < state.confirmedSegments.size(); ++printed_) {
            printLine(state.confirmedSegments[printed_].text);
        }
        // Off a terminal tail_ stays empty, so clearTail writes no escape codes into a pipe.
        if (console_.outputIsTerminal) {
            tail_ = tailText(state.unconfirmedSegments);
            console_.out << tail_;
        }
        console_.out.flush();
    }

    // The unconfirmed segments are final once the recording has stopped.
    void finish(const State& state) {
        show(state);
        // show has just drawn the unconfirmed text as the tail; without erasing it the same words
        // would appear twice.
        clearTail();
        for (const auto& segment : state.unconfirmedSegments) printLine(segment.text);
        console_.out.flush();
    }

private:
    static constexpr std::size_t tailWidth = 78;

    static std::string tailText(const std::vector<::Sablon::TranscriptionSegment>& segments) {
        std::string text;
        for (const auto& segment : segments) {
            text += ::Sablon::TranscriptionUtilities::withoutSpecialTokens(segment.text);
        }
        text = FendralCore::trimmed(text);
        // A text of 100 bytes is cut at 100 - 78 + 3 = 25, which leaves its last 75, and the dots
        // make it 78 again. The newest words stay visible, and the tail must fit on one row
        // because clearTail erases only one.
        return text.size() > tailWidth ? "..." + text.substr(text.size() - tailWidth + 3) : text;
    }

    void printLine(const std::string& text) {
        const auto line = FendralCore::trimmed(::Sablon::TranscriptionUtilities::withoutSpecialTokens(text));
        // A segment of nothing but special tokens and blanks prints no empty line, though show
        // still counts it as handled.
        if (!line.empty()) console_.out << line << "\n";
    }

    void clearTail() {
        if (!tail_.empty()) console_.out << "\r\033[K";
        tail_.clear();
    }

    Console& console_;
    std::size_t printed_ = 0;
    std::string tail_;
};

void listDevices(const AudioInputSystem& system, Console& console) {
    const auto devices = ::Sablon::AudioProcessor::getAudioDevices(system);
    if (devices.empty()) console.err << "sablon: no input devices\n";
    for (const auto& device : devices) console.out << device.id << ": " << device.name << "\n";
}

int runLive(const LiveSettings& settings, const LiveEnvironment& environment, Console& console) {
    // Listing comes before the engine is loaded, so it needs no model.
    if (settings.listDevices) {
        listDevices(*environment.inputSystem, console);
        return success;
    }
    const LoadedEngine engine(settings.engine, console);
    auto processor = std::make_shared<::Sablon::AudioProcessor>(
        std::make_shared<ChosenDeviceInput>(environment.inputSystem, settings.device));
    LiveDisplay display(console);
    // Stopping reaches the transcriber only while it streams: a stop that comes later does nothing.
    struct Link {
        std::mutex mutex;
        ::Sablon::AudioStreamTranscriber* transcriber = nullptr;
    };
    // Shared, so that a copy of stop kept by onRecording can outlive this call; it then finds a
    // null pointer.
    const auto link = std::make_shared<Link>();
    const std::function<void()> stop = [link] {
        // Held during the call as well, so the clearing below waits for a stop under way and the
        // transcriber cannot be destroyed beneath it.
        const std::lock_guard lock(link->mutex);
        if (link->transcriber) link->transcriber->stopStreamTranscription();
    };
    const auto onChange = [&](const State& before, const State& after) {
        display.show(after);
        // Only the step from not recording to recording counts; later changes while recording do
        // not call it again.
        if (after.isRecording && !before.isRecording && environment.onRecording) environment.onRecording(stop);
    };
    ::Sablon::AudioStreamTranscriber transcriber(engine->audioEncoder(), engine->featureExtractor(),
                                                 engine->segmentSeeker(), engine->textDecoder(), engine->tokenizer(),
                                                 processor, settings.decoding.resolve(*engine->tokenizer()), 2, 0.3f,
                                                 60, true, onChange);
    // Needs no lock: stop is handed to others only by the interrupt watch and by the streaming
    // below.
    link->transcriber = &transcriber;
    {
        // Its scope ends once streaming returns: the watch's thread is joined and the earlier
        // signal handlers are back before the remaining text is printed.
        std::optional<InterruptWatch> interrupts;
        if (environment.stopOnInterrupt) interrupts.emplace(stop);
        transcriber.startStreamTranscription();
    }
    {
        const std::lock_guard lock(link->mutex);
        link->transcriber = nullptr;
    }
    display.finish(transcriber.state());
    return success;
}

}  // namespace

CommandDefinition defineLiveWith(LiveEnvironment environment) {
    return [environment](CLI::App& command, Console& console, int& status) {
        auto settings = std::make_shared<LiveSettings>();
        settings->engine.define(command);
        settings->decoding.define(command, DecodingFlags::Use::live);
        command.add_option("--device", settings->device, "input device id (see --list-devices; default: the "
                                                         "system's default input)");
        command.add_flag("--list-devices", settings->listDevices, "list the input devices and stop");
        command.footer("Ctrl-C stops the recording and prints the text not yet confirmed.");
        // CLI11 fills the settings after this function has returned, so the callback shares their
        // ownership; console and status are held by reference and must outlive the parse.
        command.callback([settings, environment, &console, &status] { status = runLive(*settings, environment, console); });
    };
}

void defineLive(CLI::App& command, Console& console, int& status) {
    defineLiveWith({.inputSystem = std::make_shared<Platform::Audio::PortAudioInputSystem>(),
                    .stopOnInterrupt = true,
                    .onRecording = {}})(command, console, status);
}

}  // namespace tools::sablon
