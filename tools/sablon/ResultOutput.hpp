#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace tools::sablon {

// Where a transcription's result goes: the text on standard output, or files of the chosen formats
// in one folder, named after the audio file.
class ResultOutput {
public:
    // `format` is txt, json, srt, vtt or all. Without an output folder, "txt" goes to standard output
    // and the other formats to the current folder.
    ResultOutput(const std::string& format, const std::optional<std::filesystem::path>& outputDir);

    bool toStandardOutput() const { return writers_.empty(); }
    // Writes every format; returns the files written. Throws the first writer's error.
    std::vector<std::filesystem::path> write(const ::Sablon::TranscriptionResult& result,
                                             const std::filesystem::path& audioFile) const;

private:
    std::filesystem::path folder_;
    // Each writer with its format, which is also its file extension.
    std::vector<std::pair<std::string, std::unique_ptr<::Sablon::ResultWriting>>> writers_;
};

}  // namespace tools::sablon
