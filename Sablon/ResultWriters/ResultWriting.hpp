#pragma once

#include <any>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Sablon/Models/TranscriptionResult.hpp"

namespace Sablon {

// Saves transcription results as files in one folder.
class ResultWriting {
public:
    using Options = std::map<std::string, std::any>;

    explicit ResultWriting(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    virtual ~ResultWriting() = default;

    const std::string& outputDir() const { return outputDir_; }

    // Writes the result to `outputDir`/`file` plus the writer's extension and returns the file's
    // absolute URL ("file:///..."). `file` is one file name without extension. Throws the error that
    // stopped the write (std::filesystem::filesystem_error, JSONEncodingError, std::invalid_argument
    // for a name that is not a single file name); a failed write leaves no file.
    virtual std::string write(const TranscriptionResult& result, const std::string& file,
                              const std::optional<Options>& options = std::nullopt) = 0;

    // "01:02:05,500" with hours forced or present, else "01:05.250"; every part is truncated.
    static std::string formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker);
    // A SubRip cue: number, "start --> end" with hours and a comma, the text, a blank line.
    static std::string formatSegment(int index, float start, float end, const std::string& text);
    // A WebVTT cue: "start --> end" with a full stop, the text, a blank line.
    static std::string formatTiming(float start, float end, const std::string& text);

protected:
    // The target path in `outputDir` for the base name and extension.
    std::filesystem::path targetPath(const std::string& file, const std::string& extension) const;
    static std::string fileURL(const std::filesystem::path& path);

private:
    std::string outputDir_;
};

}  // namespace Sablon
