#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "Sablon/ResultWriters/ResultWriting.hpp"
#include "tools/sablon/CreatedFolders.hpp"
#include "tools/sablon/OutputTarget.hpp"

namespace tools::sablon {

// The command-line options that say where results go and how subtitles are shaped.
struct OutputFlags {
    std::string format = "txt";
    std::optional<std::string> outputDir;
    std::optional<std::string> outputFile;
    std::optional<int> maxLineWidth;
    std::optional<int> maxLineCount;
    std::optional<int> maxWordsPerLine;
    bool highlightWords = false;

    // Adds --output-format, --output-dir, --output-file and the subtitle shaping options.
    void define(CLI::App& command);
    // The subtitle writers' options (SubtitleLayout) of the flags given.
    ::Sablon::ResultWriting::Options writerOptions() const;
};

// Where each audio file's result goes: its text on standard output, or files of the chosen formats
// in one folder, named after the audio file, or the one file (or standard output, "-") of
// --output-file.
class ResultOutput {
public:
    // Throws CLI::ValidationError, before any work, for flags that do not fit together, inputs whose
    // result files would have the same name, a result that would overwrite an input, and targets that
    // cannot take a result (OutputTarget).
    ResultOutput(const OutputFlags& flags, const std::vector<std::string>& audioFiles, bool wordTimestamps);

    // The text of each result is printed by the caller (txt without a folder or file).
    bool toStandardOutput() const { return writers_.empty(); }
    // Makes the folder; throws CLI::ValidationError when it cannot be made or written. Call it before
    // any transcription. Folders it made are removed again, when they are still empty, with this object.
    void requireWritable();
    // Writes every format for the audio file of that position; returns the files written. Results
    // for "-" go to `out`. Throws the first writer's error, or std::runtime_error when `out` fails.
    std::vector<std::filesystem::path> write(const ::Sablon::TranscriptionResult& result, std::size_t audioFile,
                                             std::ostream& out) const;

    // Where the partial result of the audio file of that position is kept while it is transcribed:
    // beside its result files, named after the audio file ("talk.partial.json"), in the current folder
    // when the text goes to standard output; none for standard input, or a result written in place
    // or to standard output by --output-file.
    const std::optional<std::filesystem::path>& partialFile(std::size_t audioFile) const {
        return partialFiles_[audioFile];
    }

    // The base name of each audio file's results: the file's name without its extension, or with it
    // where two inputs share the name without one ("talk.wav", "talk.mp3"); "stdin" for "-". Throws
    // CLI::ValidationError when even the full names collide.
    static std::vector<std::string> baseNames(const std::vector<std::string>& audioFiles);

private:
    // Each audio file's targets, one per writer; none for standard output.
    std::vector<std::vector<OutputTarget>> targets(const std::vector<std::string>& audioFiles) const;
    void refuseOverwritingInputs(const std::vector<std::string>& audioFiles) const;
    std::vector<std::optional<std::filesystem::path>> partialFiles(const std::vector<std::string>& audioFiles) const;
    const char* option() const { return outputFile_ ? "--output-file" : "--output-dir"; }

    std::filesystem::path folder_;
    std::optional<std::string> outputFile_;
    ::Sablon::ResultWriting::Options options_;
    std::vector<std::unique_ptr<::Sablon::ResultWriting>> writers_;
    std::vector<std::vector<OutputTarget>> targets_;
    std::vector<std::optional<std::filesystem::path>> partialFiles_;
    CreatedFolders createdFolders_;
};

}  // namespace tools::sablon
