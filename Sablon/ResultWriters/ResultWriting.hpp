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
    // Settings of one write; the subtitle writers read those of SubtitleLayout, the others none.
    using Options = std::map<std::string, std::any>;

    explicit ResultWriting(std::string outputDir) : outputDir_(std::move(outputDir)) {}
    virtual ~ResultWriting() = default;

    const std::string& outputDir() const { return outputDir_; }

    // Writes `contents` to `outputDir`/`file` plus the writer's extension, in one step, and returns
    // the file's absolute URL ("file:///..."). `file` is one file name without extension. Throws the
    // error that stopped the write (std::filesystem::filesystem_error, JSONEncodingError,
    // std::invalid_argument for a name that is not a single file name); a failed write leaves no file.
    virtual std::string write(const TranscriptionResult& result, const std::string& file,
                              const std::optional<Options>& options = std::nullopt);

    // The text `write` saves, for callers that send it elsewhere. Only the spoken segments and text
    // of the result are written (TranscriptionUtilities::spokenSegments).
    virtual std::string contents(const TranscriptionResult& result,
                                 const std::optional<Options>& options = std::nullopt) const = 0;
    // ".srt", ".json", ...
    virtual std::string fileExtension() const = 0;

    // "01:02:05,500" with hours forced or present, else "01:05.250", rounded to the millisecond.
    static std::string formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker);
    // A SubRip cue: number, "start --> end" with hours and a comma, the text, a blank line.
    static std::string formatSegment(int index, float start, float end, const std::string& text);
    // A WebVTT cue: "start --> end" with a full stop, the text, a blank line.
    static std::string formatTiming(float start, float end, const std::string& text);

private:
    // The target path in `outputDir` for the base name and extension.
    std::filesystem::path targetPath(const std::string& file, const std::string& extension) const;
    static std::string fileURL(const std::filesystem::path& path);

    std::string outputDir_;
};

}  // namespace Sablon
