/*
 * Transcribes a list of audio files one after another and delivers each result. transcribeAll
 * checks the options and the outputs first, then loads the engine once, and for each file calls
 * transcribeFile, writes what it returns and drops the partial result. A failure in one file is
 * reported and the next is taken, while usage errors end the run. An interrupt sets a stop token
 * that both the engine and the loop over files look at. Messages that may come while a bar is
 * drawn go through a shared slot, so they do not land in the bar's line.
 */
#include "tools/sablon/TranscribeCommand.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "FendralCore/Utilities/TextUtilities.hpp"
#include "Sablon/AudioProcessor/AudioFileSamples.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/Facade/LanguageChoice.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"
#include "Sablon/ResultWriters/NonSpeechTags.hpp"
#include "Sablon/ResultWriters/ResultWriting.hpp"
#include "tools/sablon/DecodingFlags.hpp"
#include "tools/sablon/DetectLanguageCommand.hpp"
#include "tools/sablon/EngineOptions.hpp"
#include "tools/sablon/FiniteSamples.hpp"
#include "tools/sablon/InterruptWatch.hpp"
#include "tools/sablon/PartialTranscript.hpp"
#include "tools/sablon/PrintableText.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/sablon/ProgressBar.hpp"
#include "tools/sablon/ResultOutput.hpp"
#include "tools/sablon/StandardInputAudio.hpp"

namespace tools::sablon {

namespace {

constexpr std::string_view standardInput = "-";

// Filled while parsing and read-only afterwards. What differs from file to file, such as a
// detected language, goes into a copy of the decoding options.
struct TranscribeSettings {
    std::vector<std::string> files;
    EngineOptions engine;
    DecodingFlags decoding;
    OutputFlags output;
    bool quiet = false;
    bool printSegments = false;
    bool resume = false;
};

std::string segmentLine(const ::Sablon::TranscriptionSegment& segment) {
    using ::Sablon::ResultWriting;
    return "[" + ResultWriting::formatTime(segment.start, false, ".") + " --> " +
           ResultWriting::formatTime(segment.end, false, ".") + "] " + FendralCore::trimmed(segment.text);
}

// The progress bar of the file being transcribed, if one is shown, so that lines printed from other
// threads go above it instead of into it.
class BarSlot {
public:
    // Takes the same lock as printAbove, so once the slot has been emptied no other thread is
    // still using the bar and it can be destroyed.
    void set(ProgressBar* bar) {
        const std::lock_guard lock(mutex_);
        bar_ = bar;
    }
    // Runs `print`, which writes whole lines, with the bar cleared and redrawn after.
    void printAbove(const std::function<void()>& print) {
        // The lock is held while `print` runs, so `print` must not call back into this slot: the
        // mutex is not recursive and the thread would block on itself.
        const std::lock_guard lock(mutex_);
        // Without a bar there is nothing to clear, and the lines are simply printed.
        bar_ ? bar_->printAbove(print) : print();
    }

private:
    std::mutex mutex_;
    ProgressBar* bar_ = nullptr;
};

// What a file name or "-" (standard input) holds, as 16 kHz mono samples that are all numbers. A
// file is decoded window by window as the engine reads it; standard input, which can be read only
// once, is loaded whole.
std::unique_ptr<::Sablon::SampleSource> openAudio(const std::string& file,
                                                  const ::Sablon::AudioInputConfig::ChannelMode& channelMode,
                                                  std::vector<float>& wholeAudio) {
    if (file != standardInput) {
        // The wrapper applies the rule that samples are numbers to audio that is read bit by bit;
        // the branch for standard input checks its samples in one go.
        return std::make_unique<FiniteSamples>(std::make_unique<::Sablon::AudioFileSamples>(file, channelMode));
    }
    // The vector belongs to the caller, which declares it before the source and so destroys it
    // after.
    wholeAudio = readStandardInputAudio(channelMode);
    requireFinite(wholeAudio);
    return std::make_unique<::Sablon::ArraySamples>(wholeAudio);
}

// The name of a file as diagnostics show it.
std::string displayName(const std::string& file) { return file == standardInput ? "standard input" : printable(file); }

// Two decimals: 7.5 gives "7.50 s". snprintf is given the buffer's size, so a very large value is
// cut short and does not run past the end.
std::string secondsText(float seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Keeps the partial result after every window, going on from the one left when asked to resume.
// Throws ResumeRefused when that one is of another audio file, model or options.
::Sablon::TranscriptionResumption continuation(const PartialTranscript& partial, const std::string& file,
                                               const TranscribeSettings& settings, Console& console, BarSlot& slot) {
    ::Sablon::TranscriptionResumption continuation;
    const auto name = printable(partial.file().string());
    // Without --resume an existing partial result is only announced here; it is the first
    // checkpoint written that replaces it.
    if (!settings.resume) {
        if (std::filesystem::exists(partial.file()) && !settings.quiet) {
            console.err << "sablon: " << displayName(file) << ": replacing the partial result " << name
                        << " of an earlier run (--resume goes on from it)\n";
        }
    } else if (auto checkpoint = partial.recorded()) {
        if (!settings.quiet) {
            // The checkpoint's position counts samples, so 480000 at 16 kHz is shown as 30.00 s.
            console.err << "sablon: " << displayName(file) << ": resuming from " << name << " at "
                        << secondsText(static_cast<float>(checkpoint->seek) / ::Sablon::Constants::sampleRate) << "\n";
        }
        // When this is not set, the transcription starts at the beginning.
        continuation.from = std::move(checkpoint);
    } else if (!settings.quiet) {
        console.err << "sablon: " << displayName(file) << ": no partial result " << name
                    << " to resume from: starting at the beginning\n";
    }
    // A full disk or a folder gone costs the partial result, not the transcription.
    continuation.onCheckpoint = [&partial, &console, &slot, file, warned = false](
                                    const ::Sablon::TranscribeCheckpoint& checkpoint) mutable {
        // The partial result, the console and the slot are held by reference and must outlive the
        // transcription; the file name and the warning flag are the callback's own.
        try {
            partial.write(checkpoint);
        } catch (const std::exception& error) {
            // exchange returns the old value and sets the flag, so only the first failure for a
            // file is reported. Later checkpoints still try to write, and may succeed.
            if (std::exchange(warned, true)) return;
            slot.printAbove([&] {
                console.err << "sablon: " << displayName(file) << ": cannot keep the partial result: "
                            << printable(error.what()) << std::endl;
            });
        }
    };
    return continuation;
}

// Looks the code up in the table of names and capitalizes the first match, so a table entry
// "german" is shown as "German". A code that is not in the table is returned as it is.
std::string languageName(const std::string& code) {
    // The pair is copied, so changing the first letter does not touch the table.
    for (auto [name, languageCode] : ::Sablon::Constants::languages()) {
        if (languageCode != code) continue;
        // toupper is undefined for negative values, which a plain char can hold for letters
        // outside ASCII, hence the cast.
        if (!name.empty()) name.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(name.front())));
        return name;
    }
    return code;
}

// Windows that gave nothing in the language asked would otherwise pass for silence.
void reportForeignSpeech(const ::Sablon::TranscriptionResult& result, const std::string& file,
                         const ::Sablon::DecodingOptions& options, Console& console) {
    // When the options hold no language, the message names the default one as the language asked
    // for.
    const auto asked = options.language.value_or(std::string(::Sablon::Constants::defaultLanguageCode));
    for (const auto& window : result.foreignSpeechWindows()) {
        console.err << "sablon: " << displayName(file) << ": no " << languageName(asked) << " text from "
                    << secondsText(window.start) << " to " << secondsText(window.end) << ", where the speech sounds like "
                    << languageName(window.language) << " (" << window.language << ", "
                    << probabilityText(window.probability) << "): try --language " << window.language
                    << " or --language-per-segment\n";
    }
}

// What people read of the result: its text without special tokens or tags of sounds that are not speech.
std::string readableText(const ::Sablon::TranscriptionResult& result) {
    // Empty when the result holds nothing but tags and white space, which is what reportNoText
    // tests.
    return FendralCore::trimmed(::Sablon::withoutNonSpeechTags(::Sablon::TranscriptionUtilities::spokenText(result)));
}

// A file that gives no text would otherwise look like a failure to write it; the result says why.
void reportNoText(const ::Sablon::TranscriptionResult& result, const std::string& file, Console& console) {
    // An interrupted result may be empty simply because it was stopped, so no reason is given for
    // it.
    if (result.incomplete() || !readableText(result).empty()) return;
    std::string reason = "no speech was detected";
    // "See above" relies on reportForeignSpeech having been called first, as transcribeFile does.
    if (!result.foreignSpeechWindows().empty()) {
        reason = "the speech sounds like another language (see above)";
    } else {
        for (const auto& segment : ::Sablon::TranscriptionUtilities::spokenSegments(result.segments())) {
            // The first bracketed tag serves as the example: in "[Music] la" the brackets are at 0
            // and 6, so 7 characters are taken. Without an opening bracket the second search
            // starts past the end and finds nothing either.
            const auto open = segment.text.find('[');
            const auto close = segment.text.find(']', open);
            if (open == std::string::npos || close == std::string::npos) continue;
            reason = "it holds only sounds that are not speech, such as " + segment.text.substr(open, close - open + 1);
            break;
        }
    }
    console.err << "sablon: " << displayName(file) << ": no text: " << printable(reason) << "\n";
}

// Transcribes one file with a progress bar when standard error is a terminal; segments are printed
// as the engine confirms them when asked. A multilingual model without a language is given the one
// it detects in the first 30 s, for the whole file.
std::shared_ptr<::Sablon::TranscriptionResult> transcribeFile(::Sablon::Sablon& engine, const std::string& file,
                                                              ::Sablon::DecodingOptions options,
                                                              const TranscribeSettings& settings, Console& console,
                                                              BarSlot& slot, std::stop_token stop,
                                                              std::optional<PartialTranscript>& partial,
                                                              const std::optional<std::filesystem::path>& partialFile) {
    ::Sablon::TranscriptionResumption resumption;
    if (partialFile) {
        // The identity is taken from the options before a language is detected, so a resumed run
        // compares what was asked for with what was asked for. The object is put in the caller's
        // optional, because the caller removes it after the result has been written.
        partial.emplace(*partialFile, TranscriptionIdentity::of(file, engine, settings.engine, options));
        resumption = continuation(*partial, file, settings, console, slot);
    }
    // Declared before the source that is built on it, so it is destroyed after that source.
    std::vector<float> wholeAudio;
    const auto audio = openAudio(file, engine.audioInputConfig().channelMode, wholeAudio);
    const double seconds = static_cast<double>(audio->size()) / ::Sablon::Constants::sampleRate;
    // Clips can be compared with the length only once the audio is open; the checks that need no
    // audio were made before the engine was loaded.
    settings.decoding.requireClipsWithin(seconds);
    // Runs before the bar exists, so the line about the language can be printed directly.
    const auto detected = ::Sablon::chooseLanguage(engine, *audio, options);
    if (detected && !settings.quiet) {
        console.err << "sablon: " << displayName(file) << ": detected language " << detected->code << " ("
                    << probabilityText(detected->probability) << ")\n";
    }
    std::optional<ProgressBar> bar;
    if (console.errorIsTerminal && !settings.quiet) {
        const auto name = file == standardInput ? displayName(file) : std::filesystem::path(file).filename().string();
        // The bar calls this from its own thread at each redraw, so the engine has to outlive the
        // bar.
        bar.emplace(console.err, name, seconds, [&engine] { return engine.progress()->fractionCompleted(); },
                    console.errorColumns);
        slot.set(&*bar);
    }
    // Empties the slot on every way out, exceptions included. It is declared after the bar and
    // therefore destroyed first, so no other thread can reach a bar that is being torn down.
    const struct Unset {
        BarSlot& slot;
        ~Unset() { slot.set(nullptr); }
    } unset{slot};
    ::Sablon::Sablon::SegmentDiscoveryCallback printSegments;
    if (settings.printSegments) {
        printSegments = [&](const std::vector<::Sablon::TranscriptionSegment>& segments) {
            // All segments of one call are printed in a single pass, so the bar is cleared and
            // redrawn once for the group.
            slot.printAbove([&] {
                for (const auto& segment : ::Sablon::readableSegments(segments)) {
                    console.out << segmentLine(segment) << "\n";
                }
                // Flushed while the bar is still cleared, so the lines reach the terminal before
                // the redraw.
                console.out.flush();
            });
        };
    }
    // The resumption is passed only when a partial result is kept. Just one branch is evaluated,
    // so the stop token is moved once. The pieces the engine returns are then joined into one
    // result.
    auto result = ::Sablon::combinedResult(
        partial ? engine.transcribe(*audio, options, resumption, {}, printSegments, std::move(stop))
                : engine.transcribe(*audio, options, {}, printSegments, std::move(stop)));
    // Set on the joined result, so the probability stands for the file as a whole; it is left
    // alone when the language was given.
    if (detected) result->setLanguageProbability(detected->probability);
    reportForeignSpeech(*result, file, options, console);
    reportNoText(*result, file, console);
    return result;
}

// Refuses, as a usage error, what the model cannot do.
void refuseUnsupportedLanguage(const ::Sablon::Sablon& engine, const ::Sablon::DecodingOptions& options) {
    // Translated into a usage error that names the option to change: the task when translation was
    // asked for, the language otherwise.
    try {
        ::Sablon::requireLanguageSupport(engine, options);
    } catch (const std::invalid_argument& error) {
        throw CLI::ValidationError(options.task == ::Sablon::DecodingTask::translate ? "--task" : "--language",
                                   error.what());
    }
}

// Everything that can be refused from the options alone is refused before the outputs are probed
// and the model is loaded, so a mistake costs no waiting.
int transcribeAll(const TranscribeSettings& settings, Console& console) {
    if (settings.printSegments && settings.decoding.chunking == "vad") {
        throw CLI::ValidationError("--print-segments", "cannot be combined with --chunking vad");
    }
    if (settings.printSegments && settings.output.outputFile == "-") {
        throw CLI::ValidationError("--print-segments", "and --output-file - would both write to standard output");
    }
    // Counts "-" anywhere in the list: it may stand among ordinary files, but only once.
    const auto standardInputs = std::ranges::count(settings.files, standardInput);
    if (standardInputs > 1) throw CLI::ValidationError("FILE", "standard input (-) can be read only once");
    if (settings.resume && standardInputs == 1) {
        throw CLI::ValidationError("--resume", "needs audio files: standard input (-) cannot be read again");
    }
    if (standardInputs == 1 && console.inputIsTerminal) {
        throw CLI::ValidationError("FILE", "standard input (-) is a terminal; pipe the audio in, as in: ffmpeg -i "
                                           "talk.mkv -f wav - | sablon transcribe -");
    }
    if (settings.resume && settings.decoding.chunking == "vad") {
        throw CLI::ValidationError("--resume", "cannot be combined with --chunking vad, whose pieces run at once");
    }
    settings.decoding.requireOrderedClips();
    settings.decoding.requireSearchSettings();
    // Has to live until the last result is written: it holds the writers and targets, and its
    // destruction removes the folders it made that are still empty.
    ResultOutput output(settings.output, settings.files, settings.decoding.options.wordTimestamps);
    output.requireWritable();

    // The first Ctrl-C lets the window being decoded finish and keeps what is done; a second one
    // ends the program at once.
    BarSlot slot;
    // This and the slot are declared before the watch, whose callback uses both, so they are
    // destroyed after it.
    std::stop_source stop;
    // Set up before the engine loads, so an interrupt during loading is remembered and the loop
    // below then starts no file.
    const InterruptWatch interrupts([&] {
        stop.request_stop();
        slot.printAbove([&] {
            console.err << "sablon: interrupted: finishing the current window (interrupt again to quit at once)"
                        << std::endl;
        });
    });
    const LoadedEngine engine(settings.engine, console);
    // Needs the model's tokenizer, so it comes after loading. It is done once, and transcribeFile
    // takes a copy, so a language detected in one file does not carry over to the next.
    const auto options = settings.decoding.resolve(*engine->tokenizer());
    // Asked once before the first file, so an unsupported language ends the run instead of failing
    // file by file.
    refuseUnsupportedLanguage(*engine, options);

    int status = success;
    std::size_t index = 0;
    // The index outlives the loop, so the files that were not reached can be named afterwards.
    for (; index < settings.files.size() && !stop.stop_requested(); ++index) {
        const auto& file = settings.files[index];
        // Voice-activity chunks run at once, with no one point to go on from.
        const bool keepsPartial = (!output.toStandardOutput() || settings.resume) && settings.decoding.chunking != "vad";
        // New for each file, and left empty when transcribeFile gets no path for a partial result.
        std::optional<PartialTranscript> partial;
        try {
            const auto result = transcribeFile(*engine, file, options, settings, console, slot, stop.get_token(), partial,
                                               keepsPartial ? output.partialFile(index) : std::nullopt);
            // Printed here because the output has no writers in this case and its write does
            // nothing. The heading appears only when there are several files to tell apart.
            if (output.toStandardOutput()) {
                if (settings.files.size() > 1) console.out << "==> " << displayName(file) << " <==\n";
                // With --print-segments the text has already gone out line by line, and printing
                // it again would double it.
                if (!settings.printSegments) console.out << readableText(*result) << "\n";
                // Checked inside the try block, so text that could not be delivered marks the file
                // as failed.
                flushChecked(console.out);
            }
            // The result is written before the partial one is removed; if a write throws, the
            // partial result stays and can still be resumed from.
            for (const auto& written : output.write(*result, index, console.out)) {
                if (!settings.quiet) console.err << "sablon: wrote " << printable(written.string()) << "\n";
            }
            // A stopped file has its result written too, but its partial result is kept for
            // --resume.
            if (result->incomplete()) {
                console.err << "sablon: " << displayName(file) << ": stopped early; the result holds what was done";
                if (partial) console.err << " (--resume goes on from " << printable(partial->file().string()) << ")";
                console.err << "\n";
            } else if (partial) {
                partial->remove();
            }
        } catch (const CLI::ParseError&) {
            // Must stand before the general handler, which would also match this type and turn a
            // usage error, such as a clip past the end of the audio, into one failed file.
            throw;
        } catch (const std::exception& error) {
            console.err << "sablon: " << displayName(file) << ": " << printable(error.what()) << "\n";
            // Later files that succeed do not reset this, so one failure is enough for a failed
            // run.
            status = failedRun;
        }
    }
    // True only when the loop was stopped early; an interrupt during the last file leaves nothing
    // to list.
    if (index < settings.files.size()) {
        console.err << "sablon: interrupted: not transcribed:";
        for (; index < settings.files.size(); ++index) console.err << " " << displayName(settings.files[index]);
        console.err << "\n";
    }
    // An interrupt decides the exit status even when a file has failed as well.
    if (const auto signal = interrupts.interruption()) return interruptedStatus(*signal);
    return status;
}

}  // namespace

// The settings are shared with the callback, which keeps them alive after this function returns:
// the options write into them during parsing and the run reads them after it.
void defineTranscribe(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<TranscribeSettings>();
    command.add_option("FILE", settings->files, "audio files (any format FFmpeg reads); - reads standard input (a pipe, not a terminal)")
        ->required();
    settings->engine.define(command);
    settings->decoding.define(command);
    settings->output.define(command);
    command.add_flag("--quiet", settings->quiet, "no progress bar and no list of files written");
    command.add_flag("--print-segments", settings->printSegments, "print each segment with its times as it is found");
    command.add_flag("--resume", settings->resume,
                     "go on from the partial result an interrupted run left beside the results (NAME.partial.json; in "
                     "the current folder when the text goes to standard output), if it is of the same audio, model and "
                     "options");
    command.footer("Ctrl-C stops after the window being decoded and writes what is done (the JSON says "
                   "\"incomplete\": true); a second Ctrl-C quits at once. Either way the status is 130 (143 for SIGTERM, "
                   "which is taken the same way), and the files not reached are named. Runs that write result files keep a partial "
                   "result beside them after every window (NAME.partial.json), which --resume goes on from after an "
                   "interruption, a crash or a kill; it is removed once the result is written.");
    command.callback([settings, &console, &status] { status = transcribeAll(*settings, console); });
}

}  // namespace tools::sablon
