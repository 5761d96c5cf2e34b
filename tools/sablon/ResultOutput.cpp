/*
 * Settles before any transcription where each result will go, and later renders and writes it
 * there. The constructor checks the flags together, builds one writer per format, then the
 * targets, then the partial result paths, and last compares both sets of paths with the inputs;
 * each step reads members the earlier ones filled. The caller then runs requireWritable to probe
 * the folder, and write once for each finished file. Writers and targets are matched by position:
 * a target's row is the audio file and its column is the writer, so the orders must not drift
 * apart.
 */
#include "tools/sablon/ResultOutput.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include "Sablon/ResultWriters/WriteJSON.hpp"
#include "Sablon/ResultWriters/WriteSRT.hpp"
#include "Sablon/ResultWriters/WriteText.hpp"
#include "Sablon/ResultWriters/WriteVTT.hpp"
#include "tools/sablon/Console.hpp"
#include "tools/sablon/PrintableText.hpp"

namespace tools::sablon {

namespace {

// Whatever is not txt, json or srt becomes WebVTT, "all" included, so the caller must expand "all"
// itself and rely on the IsMember check in define to keep other words out.
std::unique_ptr<::Sablon::ResultWriting> writer(const std::string& format, const std::string& folder) {
    if (format == "txt") return std::make_unique<::Sablon::WriteText>(folder);
    if (format == "json") return std::make_unique<::Sablon::WriteJSON>(folder);
    if (format == "srt") return std::make_unique<::Sablon::WriteSRT>(folder);
    return std::make_unique<::Sablon::WriteVTT>(folder);
}

// The first two inputs given the same name, if any.
std::optional<std::pair<std::size_t, std::size_t>> collision(const std::vector<std::string>& names) {
    // Maps each name to the position where it was first seen; names a, b, a give the pair (0, 2).
    std::map<std::string, std::size_t> first;
    for (std::size_t index = 0; index < names.size(); ++index) {
        // A name already in the map keeps its entry, so on a repeat `found` still leads to the
        // earlier position.
        const auto [found, added] = first.emplace(names[index], index);
        if (!added) return std::pair{found->second, index};
    }
    return std::nullopt;
}

// Holds the rules that span several options, which the checks attached to single options cannot
// express. It needs the number of inputs and the word timestamp setting, so it runs from the
// constructor, after parsing.
void checkFlags(const OutputFlags& flags, std::size_t audioFiles, bool wordTimestamps) {
    if (flags.outputFile && audioFiles != 1) {
        throw CLI::ValidationError("--output-file", "names the result of a single audio file");
    }
    if (flags.outputFile && flags.format == "all") {
        throw CLI::ValidationError("--output-file", "takes one --output-format, not all");
    }
    const bool subtitles = flags.format == "srt" || flags.format == "vtt" || flags.format == "all";
    // The numeric options count as given when they hold a value; define keeps those values at 1 or
    // more.
    const bool shaped = flags.maxLineWidth || flags.maxLineCount || flags.maxWordsPerLine || flags.highlightWords;
    if (shaped && !subtitles) {
        throw CLI::ValidationError("--output-format", "srt, vtt or all is needed to shape subtitles");
    }
    // Line width and words per line are left out here: they work without word times.
    if ((flags.maxLineCount || flags.highlightWords) && !wordTimestamps) {
        throw CLI::ValidationError(flags.highlightWords ? "--highlight-words" : "--max-line-count",
                                   "needs --word-timestamps: it times the parts of a cue by its words");
    }
}

}  // namespace

void OutputFlags::define(CLI::App& command) {
    command.add_option("--output-format", format, "txt, json, srt, vtt or all")
        ->check(CLI::IsMember({"txt", "json", "srt", "vtt", "all"}))
        ->capture_default_str();
    // The option is kept so that --output-file can exclude it: one names a folder for all results,
    // the other a single file.
    auto* folder = command.add_option("--output-dir", outputDir,
                                      "folder for the result files, named after each audio file (default: txt on "
                                      "standard output, other formats in the current folder)");
    command.add_option("--output-file", outputFile,
                       "the file to write the result of a single audio file to, as named; - for standard output. A "
                       "regular file is replaced whole, a device or FIFO written in place; links out of their folder "
                       "and inputs are refused")
        ->excludes(folder);
    // One validator serves the three counts, so writers never receive zero or a negative limit
    // from the command line.
    const auto positive = CLI::Range(1, 100000);
    command.add_option("--max-line-width", maxLineWidth, "subtitles: most characters on a line")->check(positive);
    command.add_option("--max-line-count", maxLineCount,
                       "subtitles: most lines in a cue; longer segments are split at their words' times (needs "
                       "--word-timestamps)")
        ->check(positive);
    command.add_option("--max-words-per-line", maxWordsPerLine, "subtitles: most words on a line")->check(positive);
    command.add_flag("--highlight-words", highlightWords,
                     "subtitles: repeat each cue for each word's time with that word underlined (needs "
                     "--word-timestamps)");
}

::Sablon::ResultWriting::Options OutputFlags::writerOptions() const {
    ::Sablon::ResultWriting::Options options;
    // An option that was not given gets no key at all, instead of a zero or false that a writer
    // would have to tell apart from a real value.
    if (maxLineWidth) options["maxLineWidth"] = *maxLineWidth;
    if (maxLineCount) options["maxLineCount"] = *maxLineCount;
    if (maxWordsPerLine) options["maxWordsPerLine"] = *maxWordsPerLine;
    if (highlightWords) options["highlightWords"] = true;
    return options;
}

// a/talk.wav and b/talk.mp3 share the stem "talk", so they become "talk.wav" and "talk.mp3", while
// a lone talk.wav stays "talk". a/talk.wav and b/talk.wav are still equal with their extensions
// and are refused.
std::vector<std::string> ResultOutput::baseNames(const std::vector<std::string>& audioFiles) {
    std::vector<std::string> stems;
    for (const auto& file : audioFiles) stems.push_back(file == "-" ? "stdin" : std::filesystem::path(file).stem().string());
    auto names = stems;
    std::map<std::string, int> uses;
    for (const auto& stem : stems) ++uses[stem];
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (uses[stems[index]] > 1) names[index] = std::filesystem::path(audioFiles[index]).filename().string();
    }
    // Checked on the final names, because adding an extension can create a new clash: talk.wav,
    // talk.mp3 and talk.wav.mp3 give "talk.wav", "talk.mp3" and "talk.wav", so the first and third
    // collide.
    if (const auto both = collision(names)) {
        throw CLI::ValidationError("FILE", audioFiles[both->first] + " and " + audioFiles[both->second] +
                                               " would write results of the same name (" + names[both->first] +
                                               "); transcribe them in separate runs with --output-dir");
    }
    return names;
}

// The options are copied from the flags before checkFlags runs, which is harmless because a throw
// there abandons the whole object.
ResultOutput::ResultOutput(const OutputFlags& flags, const std::vector<std::string>& audioFiles, bool wordTimestamps)
    : outputFile_(flags.outputFile), options_(flags.writerOptions()) {
    checkFlags(flags, audioFiles.size(), wordTimestamps);
    folder_ = flags.outputDir.value_or(".");
    // Returning here leaves the writers empty, which is what toStandardOutput() tests. Partial
    // results still get paths, under the current folder.
    if (flags.format == "txt" && !flags.outputDir && !flags.outputFile) {
        partialFiles_ = partialFiles(audioFiles);
        return;
    }
    if (flags.format == "all") {
        // This order also fixes the order of the targets in each row and of the paths that write
        // returns.
        for (const auto* each : {"txt", "json", "srt", "vtt"}) writers_.push_back(writer(each, folder_.string()));
    } else {
        writers_.push_back(writer(flags.format, folder_.string()));
    }
    // Targets come before partial files, since with --output-file the partial path is derived from
    // the first target, and the overwrite check needs both.
    targets_ = targets(audioFiles);
    partialFiles_ = partialFiles(audioFiles);
    refuseOverwritingInputs(audioFiles);
}

std::vector<std::optional<std::filesystem::path>> ResultOutput::partialFiles(
    const std::vector<std::string>& audioFiles) const {
    constexpr std::string_view extension = ".partial.json";
    if (outputFile_) {
        // No targets means --output-file is "-". That case, and a target written in place, get one
        // empty entry; one is enough because checkFlags allows a single input here.
        if (targets_.empty() || !targets_.front().front().replacesFile()) return {std::nullopt};
        const auto& named = targets_.front().front().named();
        // The whole file name is kept, so out.srt gives out.srt.partial.json beside it.
        return {named.parent_path() / (named.filename().string() + std::string(extension))};
    }
    std::vector<std::optional<std::filesystem::path>> files;
    const auto names = baseNames(audioFiles);
    for (std::size_t index = 0; index < audioFiles.size(); ++index) {
        // Standard input gets an empty entry instead of being skipped, so that positions still
        // match the audio files.
        if (audioFiles[index] == "-") files.emplace_back();
        else files.emplace_back(folder_ / (names[index] + std::string(extension)));
    }
    return files;
}

std::vector<std::vector<OutputTarget>> ResultOutput::targets(const std::vector<std::string>& audioFiles) const {
    // An empty table, with a writer present, is how write knows to send the contents to the
    // stream.
    if (outputFile_ == "-") return {};
    if (outputFile_) return {{OutputTarget(*outputFile_, option())}};
    std::vector<std::vector<OutputTarget>> all;
    for (const auto& base : baseNames(audioFiles)) {
        auto& each = all.emplace_back();
        // The extension is appended as text and replaces nothing, so a base name of "talk.mp3"
        // keeps its mp3 part.
        for (const auto& format : writers_) each.emplace_back(folder_ / (base + format->fileExtension()), option());
    }
    return all;
}

void ResultOutput::refuseOverwritingInputs(const std::vector<std::string>& audioFiles) const {
    for (const auto& file : audioFiles) {
        // Files are compared by identity and not by the text of their paths. Inputs without an
        // identity are skipped, so below this `input` holds a value and an empty identity on the
        // other side cannot match it.
        const auto input = file == "-" ? std::nullopt : FileIdentity::of(file);
        if (!input) continue;
        for (const auto& each : targets_) {
            for (const auto& target : each) {
                if (target.existing() != input) continue;
                throw CLI::ValidationError(option(), "the result " + printable(target.named().string()) +
                                                         " would overwrite the input " + printable(file));
            }
        }
        for (const auto& partial : partialFiles_) {
            if (!partial || FileIdentity::of(*partial) != input) continue;
            throw CLI::ValidationError(option(), "the partial result " + printable(partial->string()) +
                                                     " would overwrite the input " + printable(file));
        }
    }
}

void ResultOutput::requireWritable() {
    // Without targets there is no folder to make or probe.
    if (targets_.empty()) return;
    // Results replace their file through a temporary sibling, so what counts is making files there.
    const auto folder = outputFile_ ? std::filesystem::absolute(*outputFile_).parent_path() : folder_;
    // The folders are made through the member, which ties their later removal to the lifetime of
    // this object.
    std::error_code error = createdFolders_.make(folder);
    // mkstemp replaces the six X characters inside this string, so afterwards it holds the real
    // name of the probe, which the removal below needs.
    auto probe = (folder / ".sablon-write-check-XXXXXX").string();
    // If the folder could not be made no probe is tried; both failures share the branch below,
    // where the error code decides which message is shown.
    const int descriptor = error ? -1 : ::mkstemp(probe.data());
    if (descriptor < 0) {
        throw CLI::ValidationError(option(), "cannot write files in " + printable(folder.string()) + ": " +
                                                 (error ? error.message() : std::strerror(errno)));
    }
    ::close(descriptor);
    // The overload with an error code does not throw, so a probe that cannot be deleted does not
    // refuse the run.
    std::filesystem::remove(probe, error);
}

std::vector<std::filesystem::path> ResultOutput::write(const ::Sablon::TranscriptionResult& result,
                                                       std::size_t audioFile, std::ostream& out) const {
    std::vector<std::filesystem::path> written;
    // When toStandardOutput() holds there are no writers: the loop does nothing, the returned list
    // is empty and the caller prints the text.
    for (std::size_t index = 0; index < writers_.size(); ++index) {
        const auto contents = writers_[index]->contents(result, options_);
        if (targets_.empty()) {
            out << contents;
            flushChecked(out);
            continue;
        }
        // --output-file has a single row. Otherwise the row is the audio file's position in the
        // list given to the constructor.
        const auto& target = targets_[outputFile_ ? 0 : audioFile][index];
        target.write(contents);
        // Recorded only once the write has returned, so a path whose write threw is not reported
        // as written.
        written.push_back(target.named());
    }
    return written;
}

}  // namespace tools::sablon
