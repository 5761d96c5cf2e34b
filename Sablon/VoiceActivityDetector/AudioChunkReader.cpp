/*
 * Cuts a recording into chunks on demand, one per call of next(). Each call opens a clip if none
 * is open, reads at most one chunk length from the current start, lets the chunker pick the end
 * and copies the samples up to it. That end becomes the next start, until the clip is used up and
 * the following one is opened. Audio that fits in one chunk skips all this.
 */
#include "Sablon/VoiceActivityDetector/AudioChunkReader.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/Constants.hpp"

namespace Sablon {

namespace {

std::string foundChunkLine(std::int64_t start, std::int64_t end) {
    char line[96];
    std::snprintf(line, sizeof line, "Found chunk from %.2f to %.2f",
                  static_cast<float>(start) / Constants::sampleRate, static_cast<float>(end) / Constants::sampleRate);
    return line;
}

}  // namespace

AudioChunkReader::AudioChunkReader(const VADAudioChunker& chunker, SampleSource& source, std::int64_t maxChunkLength,
                                   const std::optional<DecodingOptions>& decodeOptions)
    : chunker_(chunker), source_(source), maxChunkLength_(maxChunkLength) {
    if (maxChunkLength < 1) throw std::invalid_argument("chunkAll: the chunk length must be positive");
    // Audio of one chunk's length is that chunk, whatever the clips say.
    whole_ = source.size() <= maxChunkLength;
    if (!whole_) clips_ = decodeOptions.value_or(DecodingOptions()).prepareSeekClips(source.size());
}

std::optional<AudioChunk> AudioChunkReader::next() {
    if (whole_) {
        whole_ = false;
        // With the cursor past the clips, the following call finds nothing to open and reports the
        // end.
        clip_ = clips_.size();
        const auto samples = source_.samples(0, source_.size());
        return AudioChunk{0, {samples.begin(), samples.end()}};
    }
    if (!inClip_ && !startClip()) return std::nullopt;
    // Nothing before this chunk is read again, unless a later clip starts there.
    source_.release(std::min(start_, laterClipsStart()));
    const auto window = source_.samples(start_, std::min(maxChunkLength_, clipEnd_ - start_));
    const std::int64_t end = chunker_.chunkEnd(window, start_, clipEnd_, maxChunkLength_);
    // An end that does not move forward would repeat forever, so the clip is given up and the next
    // one tried.
    if (end <= start_) {
        inClip_ = false;
        ++clip_;
        return next();
    }
    FendralCore::Logging::debug(foundChunkLine(start_, end));
    // The samples are copied because the next call may release them. The window begins at start_,
    // so its length to copy is end - start_.
    AudioChunk chunk{start_, {window.begin(), window.begin() + (end - start_)}};
    // The rest of a clip shorter than the padding is not chunked on its own.
    if (end >= clipEnd_ - chunker_.windowPadding()) {
        inClip_ = false;
        ++clip_;
    }
    start_ = end;
    return chunk;
}

bool AudioChunkReader::startClip() {
    for (; clip_ < clips_.size(); ++clip_) {
        const auto& clip = clips_[clip_];
        // Tested before the range check, so a clip no longer than the padding is passed over
        // without an error even if it lies outside the audio.
        if (clip.start >= clip.end - chunker_.windowPadding()) continue;
        if (clip.start < 0 || clip.start >= source_.size()) {
            throw FendralCore::ZovozazOrezi::audioProcessingFailed("startIndex is outside the buffer size");
        }
        start_ = clip.start;
        // Clip times past the end of the audio end with it.
        clipEnd_ = std::min(clip.end, source_.size());
        inClip_ = true;
        return true;
    }
    return false;
}

std::int64_t AudioChunkReader::laterClipsStart() const {
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    // Clips may overlap or go backwards, so the smallest start counts, not the next. With none
    // left the maximum is returned, and the caller's minimum is then start_.
    for (auto clip = clip_ + (inClip_ ? 1 : 0); clip < clips_.size(); ++clip) earliest = std::min(earliest, clips_[clip].start);
    return earliest;
}

}  // namespace Sablon
