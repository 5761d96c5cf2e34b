#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/FeatureExtraction/WholeAudioLogMel.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/ForeignSpeechWindow.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/TextDecoder/DecodingInputs.hpp"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/TranscribeTask/CancellationError.hpp"

namespace Sablon {

// The state of one transcription run, from the prepared decoder inputs to the collected segments.
struct TranscribeRun {
    TranscribeRun(SampleSource& audio, DecodingOptions decodingOptions, DecodingCallback progressCallback,
                  std::stop_token stopToken, std::stop_token stopAfterWindowToken)
        : samples(audio),
          options(std::move(decodingOptions)),
          callback(std::move(progressCallback)),
          stop(std::move(stopToken)),
          stopAfterWindow(std::move(stopAfterWindowToken)) {}

    void checkCancellation() const {
        if (stop.stop_requested()) throw CancellationError();
    }

    SampleSource& samples;
    // The earliest start of the clips still to come: the samples from there on may be read again.
    std::int64_t laterClipsStart = 0;
    DecodingOptions options;
    DecodingCallback callback;
    std::stop_token stop;
    // Asks for the windows done so far as the result; no new window starts.
    std::stop_token stopAfterWindow;
    bool stoppedEarly = false;
    std::shared_ptr<DecodingInputs> inputs{};
    std::int64_t prefilledCacheSize = 0;
    // The options of the window being decoded: the run's, with the previous text as its prompt.
    DecodingOptions windowOptions = options;
    // The initial prompt and the text of the windows since the prompt was last dropped.
    std::vector<std::int64_t> previousText = options.promptTokens.value_or(std::vector<std::int64_t>{});
    // Seconds: the end of the last word kept so far.
    float lastSpeech = 0;
    // The options' language, replaced by each detection.
    std::optional<std::string> language{};
    // With a language chosen window by window: the one the current window decodes in.
    std::optional<std::string> windowLanguage{};
    std::vector<ForeignSpeechWindow> foreignSpeechWindows{};
    // Where the last word timed so far ends, in seconds.
    float lastWordEnd = 0;
    std::vector<TranscriptionSegment> segments{};
    std::vector<std::int64_t> tokens{};
    std::int64_t completedBeforeClip = 0;
    // With DecodingOptions::wholeAudioLogMel: the log-mel of the whole audio, measured before the windows.
    std::optional<WholeAudioLogMel> wholeAudioLogMel{};
};

// One window of the audio: where it starts, how many real samples it holds, and the model's length.
struct TranscribeWindow {
    std::int64_t seek = 0;
    std::int64_t segmentSize = 0;
    std::int64_t windowSamples = 0;
};

}  // namespace Sablon
