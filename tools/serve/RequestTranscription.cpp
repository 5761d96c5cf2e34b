/*
 * Carries one request from uploaded bytes to a transcription and its length in seconds.
 * transcribeRequest lays the request's choices over the server's defaults, opens the upload as a
 * sample source, checks its length, and only then lets the engine choose the language and
 * transcribe, so unsupported options and overlong audio are refused before that work. The helpers
 * and the final handlers turn failures into ApiError: 400 where the request or its audio is to
 * blame, 500 where the engine is.
 */
#include "tools/serve/RequestTranscription.hpp"

#include <cstdio>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/AudioProcessor/AudioFileSamples.hpp"
#include "Sablon/AudioProcessor/FiniteSamples.hpp"
#include "Sablon/Facade/LanguageChoice.hpp"
#include "Sablon/Tokenizer/TextTokens.hpp"
#include "tools/serve/ApiError.hpp"
#include "tools/serve/UploadedAudio.hpp"

namespace tools::serve {

namespace {

using FendralCore::ZovozazOrezi;

// Rounds to whole seconds: 754.6 gives "755 s".
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", seconds);
    return text;
}

Sablon::DecodingOptions requestOptions(const Sablon::Sablon& engine, const TranscriptionRequest& request,
                                       Sablon::DecodingOptions options) {
    options.task = request.task;
    options.language = request.language;
    options.wordTimestamps = request.wordTimestamps;
    // A temperature of 0 leaves the defaults' temperature and fallbacks in place; 0.4 is used as
    // given, with no fallbacks.
    if (request.temperature > 0) {
        options.temperature = request.temperature;
        options.temperatureFallbackCount = 0;
    }
    if (request.prompt) options.promptTokens = Sablon::textTokens(*engine.tokenizer(), *request.prompt);
    try {
        Sablon::requireLanguageSupport(engine, options);
    } catch (const std::invalid_argument& error) {
        // A translation the engine does not support is blamed on the model parameter, any other
        // task on the language.
        throw ApiError(400, error.what(), request.task == Sablon::DecodingTask::translate ? "model" : "language");
    }
    return options;
}

ApiError notAudio(const TranscriptionRequest& request, const UploadedAudio& upload, const std::string& why) {
    // The decoder names the in-memory file it was given; the client knows the upload by its own name.
    auto reason = why;
    const auto path = upload.path().string();
    // The path may occur more than once: with the path /p/7, "/p/7: bad header" becomes "the
    // upload: bad header".
    for (auto at = reason.find(path); at != std::string::npos; at = reason.find(path, at)) reason.replace(at, path.size(), "the upload");
    // Cut to 200 bytes, so that a long filename does not swell the message.
    const auto name = request.filename.empty() ? std::string("The file") : "The file \"" + request.filename.substr(0, 200) + "\"";
    return ApiError(400, name + " could not be read as audio: " + reason, "file");
}

std::unique_ptr<Sablon::SampleSource> openUpload(const Sablon::Sablon& engine, const TranscriptionRequest& request,
                                                 const UploadedAudio& upload) {
    try {
        return std::make_unique<Sablon::FiniteSamples>(
            std::make_unique<Sablon::AudioFileSamples>(upload.path(), engine.audioInputConfig().channelMode));
    } catch (const std::exception& error) {
        throw notAudio(request, upload, error.what());
    }
}

}  // namespace

Transcription transcribeRequest(Sablon::Sablon& engine, const TranscriptionRequest& request,
                                const Sablon::DecodingOptions& defaults, const ServerLimits& limits,
                                const SegmentsObserver& onSegments, std::stop_token stop) {
    auto options = requestOptions(engine, request, defaults);
    // Declared before the audio source that reads from its path, so it is destroyed after it.
    const UploadedAudio upload(request.audio);
    const auto audio = openUpload(engine, request, upload);
    const double seconds = static_cast<double>(audio->size()) / Sablon::Constants::sampleRate;
    // Audio of exactly the maximum length is accepted.
    if (seconds > limits.maxAudioSeconds) {
        throw ApiError(400, "The audio is " + secondsText(seconds) + " long; this server takes at most " +
                                secondsText(limits.maxAudioSeconds), "file");
    }
    if (audio->size() == 0) throw notAudio(request, upload, "it holds no samples");
    try {
        // Comes before transcribe, which takes the same options, and inside the try because it is
        // given the audio too, whose decoding can fail on reading.
        Sablon::chooseLanguage(engine, *audio, options);
        auto results = engine.transcribe(*audio, options, {}, onSegments, stop);
        if (results.empty()) throw ApiError(500, "The engine gave no result");
        return {std::move(results.front()), seconds};
    } catch (const ZovozazOrezi& error) {
        // The file is decoded as it is read: a fault further in shows only now.
        if (error.errorCase() == ZovozazOrezi::Case::loadAudioFailed) throw notAudio(request, upload, error.what());
        throw ApiError(500, std::string("The transcription failed: ") + error.what());
    } catch (const std::invalid_argument& error) {
        // Unsupported options were already refused by requestOptions, outside this try, so an
        // invalid argument here is put down to the audio.
        throw notAudio(request, upload, error.what());
    }
}

}  // namespace tools::serve
