#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/FeatureExtraction/AudioEncoding.hpp"
#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeking.hpp"
#include "Sablon/TextAligner/KnownText.hpp"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"
#include "Sablon/TranscribeTask/Progress.hpp"

namespace Sablon {

// Times a text known beforehand on its audio, window by window: the text's tokens are forced through
// the decoder after start of transcript, language, task and notimestamps, and the alignment heads'
// attention is warped onto the window's frames, as word timestamps are. A window keeps the words that
// end clearly inside it and is timed again with those alone; the next starts where they end.
class TextAligner {
public:
    TextAligner(std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<FeatureExtracting> featureExtractor,
                std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<TextDecoding> textDecoder,
                std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<const WhisperTokenizer> tokenizer,
                std::shared_ptr<Progress> progress);

    // One segment per known segment, each with its words. `options` give the language and task of
    // the prompt. Throws TextAlignmentError when the text holds more than the audio can hold,
    // CancellationError when `stop` is requested, ZovozazOrezi when the model cannot time words.
    std::shared_ptr<TranscriptionResult> align(SampleSource& audio, const std::vector<KnownSegment>& text,
                                               const DecodingOptions& options, std::stop_token stop = {});

private:
    struct Window;
    struct ForcedText;
    struct Run;

    // Times the next window's words; the run goes on after the words it keeps.
    void alignWindow(SampleSource& audio, Run& run, std::size_t capacity, std::int64_t windowSamples) const;

    std::shared_ptr<TranscriptionResult> result(const std::vector<KnownSegment>& text,
                                                std::vector<TranscriptionSegment> segments,
                                                const DecodingOptions& options, std::int64_t audioSamples) const;
    Platform::ML::MultiArray encode(SampleSource& audio, const Window& window) const;
    // The text's tokens [first, end) timed in the window, as pieces of the known segments they belong
    // to (a piece's id is its segment's index), words after `lastWordEnd`.
    std::vector<TranscriptionSegment> timed(const Platform::ML::MultiArray& encoderOutput, const ForcedText& text,
                                            const Window& window, std::size_t first, std::size_t end,
                                            float lastWordEnd) const;

    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    std::shared_ptr<Progress> progress_;
};

}  // namespace Sablon
