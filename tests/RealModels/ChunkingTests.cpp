/*
 * Builds one recording from the known sentences and transcribes it twice with the same engine,
 * once with the vad chunking strategy and once without it. The chunked segments are checked in the
 * order they come back for overlap, for length and for text placed inside the long gap. The word
 * errors of both runs are then compared, so the sequential run sets the baseline and mistakes the
 * small model makes either way do not count against chunking.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KnownSentences.hpp"
#include "Platform/Audio/TestAudioFiles.hpp"
#include "RealEngine.hpp"
#include "tools/Accuracy/WordErrorRate.hpp"

// Voice-activity chunking on the real tiny checkpoint, over a recording with pauses of every kind:
// between sentences, a long one and one longer than a window, which becomes chunks of pure silence.
namespace RealModels {
namespace {

struct Recording {
    std::vector<float> samples;
    std::string text;
    // The pause longer than a window, in seconds.
    double gapStart = 0;
    double gapEnd = 0;
};

// Puts 6 s of silence after the fourth sentence, 35 s after the eighth and 0.6 s after the others,
// the last included. The text gets the sentences in the same order, as the reference for counting
// word errors.
Recording pausedRecording(const std::filesystem::path& folder) {
    Recording recording;
    const auto append = [&](const std::vector<float>& samples) {
        recording.samples.insert(recording.samples.end(), samples.begin(), samples.end());
    };
    for (std::size_t index = 0; index < knownSentences.size(); ++index) {
        append(spokenSamples(knownSentences[index], folder));
        recording.text += std::string(knownSentences[index]) + " ";
        if (index == 3) {
            append(silence(6.0));
        } else if (index == 7) {
            // The gap's bounds come from the sample count just before and just after the silence
            // is added, at 16000 samples a second, so they must stay on either side of that
            // append.
            recording.gapStart = static_cast<double>(recording.samples.size()) / 16000;
            append(silence(35.0));
            recording.gapEnd = static_cast<double>(recording.samples.size()) / 16000;
        } else {
            append(silence(0.6));
        }
    }
    return recording;
}

// Keeps the engine's order and does not sort, so the overlap check also catches results returned
// out of order.
std::vector<Sablon::TranscriptionSegment> segmentsOf(const Sablon::Sablon::Results& results) {
    std::vector<Sablon::TranscriptionSegment> segments;
    for (const auto& result : results) {
        const auto found = result->segments();
        segments.insert(segments.end(), found.begin(), found.end());
    }
    return segments;
}

std::string textOf(const std::vector<Sablon::TranscriptionSegment>& segments) {
    std::string text;
    for (const auto& segment : segments) text += segment.text;
    return text;
}

TEST(VoiceActivityChunking, LosesNoWordsAndNoSegmentsOverlap) {
    const TestAudioFiles files;
    const auto recording = pausedRecording(files.folder());
    const double seconds = static_cast<double>(recording.samples.size()) / 16000;
    auto engine = loadedEngine("tiny");
    Sablon::DecodingOptions sequentialOptions({.language = "en"});
    auto chunkedOptions = sequentialOptions;
    chunkedOptions.chunkingStrategy = Sablon::ChunkingStrategy::vad;

    const auto chunked = segmentsOf(engine->transcribe(recording.samples, chunkedOptions));
    const auto sequential = segmentsOf(engine->transcribe(recording.samples, sequentialOptions));

    float previousEnd = 0;
    for (const auto& segment : chunked) {
        SCOPED_TRACE(segment.text);
        // The millisecond of slack absorbs float rounding where one segment starts exactly at the
        // end of another.
        EXPECT_GE(segment.start, previousEnd - 1e-3f) << "overlaps the segment before";
        EXPECT_LT(segment.start, segment.end);
        EXPECT_LE(segment.end, seconds + 1e-3);
        // Judging by the middle, with a second of margin, lets a segment run slightly into the
        // gap. With a gap from 40 to 75 s, one from 39 to 42 s passes (middle 40.5), while one
        // from 50 to 52 s fails.
        const double middle = (segment.start + segment.end) / 2;
        EXPECT_FALSE(middle > recording.gapStart + 1 && middle < recording.gapEnd - 1) << "made up in the silence";
        previousEnd = segment.end;
    }
    const auto chunkedErrors = tools::Accuracy::englishWordErrors(recording.text, textOf(chunked));
    const auto sequentialErrors = tools::Accuracy::englishWordErrors(recording.text, textOf(sequential));
    std::printf("chunked: %zu of %zu words deleted, %zu errors; sequential: %zu deleted, %zu errors\n",
                chunkedErrors.deletions, chunkedErrors.referenceWords, chunkedErrors.errors(),
                sequentialErrors.deletions, sequentialErrors.errors());
    // A lost passage would be a dozen words; a word or two the small model mishears are not.
    EXPECT_LE(chunkedErrors.deletions, sequentialErrors.deletions + 2);
    EXPECT_LE(chunkedErrors.errors(), sequentialErrors.errors() + 3);
}

}  // namespace
}  // namespace RealModels
