#include "tools/sablon/ResultOutput.hpp"

#include "Sablon/ResultWriters/WriteJSON.hpp"
#include "Sablon/ResultWriters/WriteSRT.hpp"
#include "Sablon/ResultWriters/WriteText.hpp"
#include "Sablon/ResultWriters/WriteVTT.hpp"

namespace tools::sablon {

namespace {

std::unique_ptr<::Sablon::ResultWriting> writer(const std::string& format, const std::string& folder) {
    if (format == "txt") return std::make_unique<::Sablon::WriteText>(folder);
    if (format == "json") return std::make_unique<::Sablon::WriteJSON>(folder);
    if (format == "srt") return std::make_unique<::Sablon::WriteSRT>(folder);
    return std::make_unique<::Sablon::WriteVTT>(folder);
}

}  // namespace

ResultOutput::ResultOutput(const std::string& format, const std::optional<std::filesystem::path>& outputDir) {
    if (format == "txt" && !outputDir) return;
    folder_ = outputDir.value_or(".");
    if (format == "all") {
        for (const auto* each : {"txt", "json", "srt", "vtt"}) writers_.push_back({each, writer(each, folder_.string())});
    } else {
        writers_.push_back({format, writer(format, folder_.string())});
    }
}

std::vector<std::filesystem::path> ResultOutput::write(const ::Sablon::TranscriptionResult& result,
                                                       const std::filesystem::path& audioFile) const {
    std::vector<std::filesystem::path> written;
    const auto name = audioFile.stem().string();
    for (const auto& [format, each] : writers_) {
        each->write(result, name);
        written.push_back(folder_ / (name + "." + format));
    }
    return written;
}

}  // namespace tools::sablon
