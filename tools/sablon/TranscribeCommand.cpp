#include "tools/sablon/TranscribeCommand.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "FendralCore/Utilities/TextUtilities.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"
#include "Sablon/ResultWriters/ResultWriting.hpp"
#include "tools/sablon/DecodingFlags.hpp"
#include "tools/sablon/EngineOptions.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/sablon/ProgressBar.hpp"
#include "tools/sablon/ResultOutput.hpp"

namespace tools::sablon {

namespace {

struct TranscribeSettings {
    std::vector<std::string> files;
    EngineOptions engine;
    DecodingFlags decoding;
    std::string outputFormat = "txt";
    std::optional<std::string> outputDir;
    bool quiet = false;
    bool printSegments = false;
};

std::string segmentLine(const ::Sablon::TranscriptionSegment& segment) {
    using ::Sablon::ResultWriting;
    return "[" + ResultWriting::formatTime(segment.start, false, ".") + " --> " +
           ResultWriting::formatTime(segment.end, false, ".") + "] " + FendralCore::trimmed(segment.text);
}

// The engine's segment texts keep the window's special tokens ("<|0.00|>", "<|endoftext|>"): the
// outputs show only the words, and a segment without any is left out.
void keepSpokenText(::Sablon::TranscriptionResult& result, const ::Sablon::WhisperTokenizer& tokenizer) {
    const auto begin = tokenizer.specialTokens().specialTokenBegin;
    std::vector<::Sablon::TranscriptionSegment> spoken;
    for (auto segment : result.segments()) {
        std::vector<int> text;
        for (const auto token : segment.tokens) {
            if (token < begin) text.push_back(static_cast<int>(token));
        }
        segment.text = tokenizer.decode(text);
        if (!FendralCore::trimmed(segment.text).empty()) spoken.push_back(std::move(segment));
    }
    result.setSegments(std::move(spoken));
}

// Transcribes one file with a progress bar when standard error is a terminal; segments are printed
// as the engine confirms them when asked.
std::shared_ptr<::Sablon::TranscriptionResult> transcribeFile(::Sablon::Sablon& engine, const std::string& file,
                                                              const ::Sablon::DecodingOptions& options,
                                                              const TranscribeSettings& settings, Console& console) {
    const auto audio = ::Sablon::AudioProcessor::loadAudioAsFloatArray(file, engine.audioInputConfig().channelMode);
    std::optional<ProgressBar> bar;
    if (console.errorIsTerminal && !settings.quiet) {
        const double seconds = static_cast<double>(audio.size()) / ::Sablon::Constants::sampleRate;
        bar.emplace(console.err, std::filesystem::path(file).filename().string(), seconds,
                    [&engine] { return engine.progress()->fractionCompleted(); });
    }
    ::Sablon::Sablon::SegmentDiscoveryCallback printSegments;
    if (settings.printSegments) {
        printSegments = [&](const std::vector<::Sablon::TranscriptionSegment>& segments) {
            const auto print = [&] {
                for (const auto& segment : segments) console.out << segmentLine(segment) << "\n";
                console.out.flush();
            };
            bar ? bar->printAbove(print) : print();
        };
    }
    auto result = ::Sablon::combinedResult(engine.transcribe(std::span<const float>(audio), options, {}, printSegments));
    keepSpokenText(*result, *engine.tokenizer());
    return result;
}

int transcribeAll(const TranscribeSettings& settings, Console& console) {
    if (settings.printSegments && settings.decoding.chunking == "vad") {
        throw CLI::ValidationError("--print-segments", "cannot be combined with --chunking vad");
    }
    if (settings.outputDir) std::filesystem::create_directories(*settings.outputDir);
    const ResultOutput output(settings.outputFormat,
                              settings.outputDir ? std::optional<std::filesystem::path>(*settings.outputDir) : std::nullopt);
    const LoadedEngine engine(settings.engine, console);
    const auto options = settings.decoding.resolve(*engine->tokenizer());

    int status = success;
    for (const auto& file : settings.files) {
        try {
            const auto result = transcribeFile(*engine, file, options, settings, console);
            if (output.toStandardOutput()) {
                if (settings.files.size() > 1) console.out << "==> " << file << " <==\n";
                if (!settings.printSegments) console.out << FendralCore::trimmed(result->text()) << "\n";
                console.out.flush();
            }
            for (const auto& written : output.write(*result, file)) {
                if (!settings.quiet) console.err << "sablon: wrote " << written.string() << "\n";
            }
        } catch (const std::exception& error) {
            console.err << "sablon: " << file << ": " << error.what() << "\n";
            status = failedRun;
        }
    }
    return status;
}

}  // namespace

void defineTranscribe(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<TranscribeSettings>();
    command.add_option("FILE", settings->files, "audio files (any format FFmpeg reads)")->required();
    settings->engine.define(command);
    settings->decoding.define(command);
    command.add_option("--output-format", settings->outputFormat, "txt, json, srt, vtt or all")
        ->check(CLI::IsMember({"txt", "json", "srt", "vtt", "all"}))
        ->capture_default_str();
    command.add_option("--output-dir", settings->outputDir,
                       "folder for the result files, named after each audio file (default: txt on standard "
                       "output, other formats in the current folder)");
    command.add_flag("--quiet", settings->quiet, "no progress bar and no list of files written");
    command.add_flag("--print-segments", settings->printSegments, "print each segment with its times as it is found");
    command.callback([settings, &console, &status] { status = transcribeAll(*settings, console); });
}

}  // namespace tools::sablon
