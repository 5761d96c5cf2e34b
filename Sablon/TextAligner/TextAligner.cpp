#include "Sablon/TextAligner/TextAligner.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Text/CharacterClasses.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/SegmentSeeker/SpeechEdges.hpp"
#include "Sablon/TextAligner/SpeechLevel.hpp"
#include "Sablon/TextAligner/TextAlignmentError.hpp"
#include "Sablon/TextDecoder/DecoderPrompt.hpp"
#include "Sablon/TranscribeTask/CancellationError.hpp"

namespace Sablon {

namespace {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;

// Seconds at a window's end where the warping puts words the window does not hold: the words ending
// there wait for the next window, unless the audio ends there too.
constexpr float uncertainTail = 2.0f;

float seconds(std::int64_t samples) { return static_cast<float>(samples) / static_cast<float>(Constants::sampleRate); }

std::string tooLong(std::size_t tokens, std::size_t left, float audioSeconds) {
    return "The text is longer than the audio can hold: " + std::to_string(left) + " of its " + std::to_string(tokens) +
           " tokens are left for the end of the audio at " + std::to_string(static_cast<int>(audioSeconds)) + " s";
}

// How many of the pieces' tokens, from their start, belong to words that `kept` keeps.
std::size_t keptTokens(const std::vector<TranscriptionSegment>& pieces, const std::function<bool(const WordTiming&)>& kept) {
    std::size_t count = 0;
    for (const auto& piece : pieces) {
        std::size_t inPiece = 0;
        const auto& words = piece.words.value_or(std::vector<WordTiming>{});
        for (const auto& word : words) {
            if (!kept(word)) return count + inPiece;
            inPiece += word.tokens.size();
        }
        // A whole piece counts all of its tokens, whatever the words' punctuation took from the next.
        count += words.empty() ? 0 : piece.tokens.size();
        if (words.empty()) return count;
    }
    return count;
}

// How many tokens of the window's pieces it keeps: those of the words before the first that ends in
// its uncertain tail or lies on silence (later speech, after a pause longer than the window's rest).
// A window with speech where no word was put keeps what ends before the tail.
std::size_t windowTokens(const std::vector<TranscriptionSegment>& pieces, std::span<const float> samples,
                         float offsetSeconds, float tailStart, const SpeechLevel& level) {
    const float quietest = level.quietestHeard(SpeechLevel::loudness(samples));
    const auto kept = keptTokens(pieces, [&](const WordTiming& word) {
        const bool heard = SpeechLevel::loudness(samples, offsetSeconds, word) >= quietest;
        if (word.end > tailStart || !heard) {
            Logging::debug("Aligned words from \"" + word.word + "\" (" + std::to_string(word.start) + " s - " +
                           std::to_string(word.end) + " s" + (heard ? "" : ", on silence") + ") wait for the next window");
        }
        return word.end <= tailStart && heard;
    });
    if (kept > 0 || SpeechLevel::loudness(samples) < quietest) return kept;
    return keptTokens(pieces, [&](const WordTiming& word) { return word.end <= tailStart; });
}

// Cuts the pieces to their first `tokens` tokens; the start of the first word left out.
std::optional<float> keepFirstTokens(std::vector<TranscriptionSegment>& pieces, std::size_t tokens) {
    std::optional<float> nextStart;
    std::vector<TranscriptionSegment> kept;
    for (auto& piece : pieces) {
        if (tokens == 0) {
            if (!nextStart && piece.words && !piece.words->empty()) nextStart = piece.words->front().start;
            continue;
        }
        if (piece.tokens.size() > tokens) {
            auto& words = *piece.words;
            std::size_t inWords = 0;
            auto word = words.begin();
            while (word != words.end() && inWords + word->tokens.size() <= tokens) inWords += (word++)->tokens.size();
            if (word != words.end()) nextStart = word->start;
            words.erase(word, words.end());
            piece.tokens.resize(tokens);
        }
        tokens -= piece.tokens.size();
        kept.push_back(std::move(piece));
    }
    pieces = std::move(kept);
    return nextStart;
}

}  // namespace

struct TextAligner::Window {
    std::int64_t seek = 0;
    std::int64_t segmentSize = 0;
    std::int64_t windowSamples = 0;
    // Whether the window reaches the end of the audio.
    bool last = false;
};

// The text as the decoder is forced through it: the prompt, and every token with its segment's index.
struct TextAligner::ForcedText {
    std::vector<std::int64_t> prompt{};
    std::vector<std::int64_t> tokens{};
    std::vector<std::size_t> segmentOf{};
};

// Where an alignment stands: the known segments' words so far, the next token and window.
struct TextAligner::Run {
    ForcedText forced;
    std::vector<TranscriptionSegment> segments;
    SpeechLevel level{};
    float lastWordEnd = 0;
    std::size_t position = 0;
    std::int64_t seek = 0;
};

TextAligner::TextAligner(std::shared_ptr<AudioProcessing> audioProcessor,
                         std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<AudioEncoding> audioEncoder,
                         std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<SegmentSeeking> segmentSeeker,
                         std::shared_ptr<const WhisperTokenizer> tokenizer, std::shared_ptr<Progress> progress)
    : audioProcessor_(std::move(audioProcessor)),
      featureExtractor_(std::move(featureExtractor)),
      audioEncoder_(std::move(audioEncoder)),
      textDecoder_(std::move(textDecoder)),
      segmentSeeker_(std::move(segmentSeeker)),
      tokenizer_(std::move(tokenizer)),
      progress_(progress ? std::move(progress) : std::make_shared<Progress>()) {}

std::shared_ptr<TranscriptionResult> TextAligner::align(SampleSource& audio, const std::vector<KnownSegment>& text,
                                                        const DecodingOptions& options, std::stop_token stop) {
    // The published alignment: no previous text, prefix or timestamps to pull the attention away from the words.
    auto forcedOptions = options;
    forcedOptions.withoutTimestamps = true;
    forcedOptions.promptTokens.reset();
    forcedOptions.prefixTokens.reset();
    ForcedText forced{.prompt = buildDecoderPrompt(*tokenizer_, textDecoder_->isModelMultilingual(), forcedOptions).tokens};
    for (std::size_t index = 0; index < text.size(); ++index) {
        forced.tokens.insert(forced.tokens.end(), text[index].tokens.begin(), text[index].tokens.end());
        forced.segmentOf.insert(forced.segmentOf.end(), text[index].tokens.size(), index);
    }
    // The prompt and the end of text take their places in the decoder's context too.
    const auto capacity = static_cast<std::size_t>(Constants::maxTokenContext) - forced.prompt.size() - 1;
    const std::int64_t windowSamples = featureExtractor_->windowSamples().value_or(Constants::defaultWindowSamples);
    const auto windows = static_cast<std::size_t>((audio.size() + windowSamples - 1) / windowSamples);
    if (forced.tokens.size() > capacity * windows) {
        throw TextAlignmentError("The text is longer than the audio can hold: its " + std::to_string(forced.tokens.size()) +
                                 " tokens are more than " + std::to_string(capacity * windows) + " (" +
                                 std::to_string(capacity) + " in each 30-s window)");
    }

    Run run{.forced = std::move(forced), .segments = std::vector<TranscriptionSegment>(text.size())};
    progress_->setTotalUnitCount(audio.size());
    while (run.position < run.forced.tokens.size()) {
        if (stop.stop_requested()) throw CancellationError();
        alignWindow(audio, run, capacity, windowSamples);
        progress_->setCompletedUnitCount(run.seek);
    }
    return result(text, std::move(run.segments), options, audio.size());
}

void TextAligner::alignWindow(SampleSource& audio, Run& run, std::size_t capacity, std::int64_t windowSamples) const {
    const auto& tokens = run.forced.tokens;
    const Window window{.seek = run.seek,
                        .segmentSize = std::min(windowSamples, audio.size() - run.seek),
                        .windowSamples = windowSamples,
                        .last = run.seek + windowSamples >= audio.size()};
    // The window is forced through no more of the text than it may hold at the pace so far, and
    // half as much again: each token is a decoder step.
    const float done = seconds(run.seek);
    const auto pace = done > 0 ? static_cast<float>(run.position) / done : 0.0f;
    const auto likely = pace > 0 ? static_cast<std::size_t>(1.5f * pace * seconds(windowSamples)) + 16 : capacity;
    const auto most = std::min(tokens.size(), run.position + capacity);
    auto end = std::min(most, run.position + (window.last ? capacity : likely));
    if (window.segmentSize <= 0 || (window.last && end < tokens.size())) {
        throw TextAlignmentError(tooLong(tokens.size(), tokens.size() - run.position, seconds(audio.size())));
    }
    audio.release(window.seek);
    const float start = seconds(window.seek);
    Logging::info("Aligning " + std::to_string(start) + " s - " + std::to_string(seconds(window.seek + window.segmentSize)) +
                  " s: tokens " + std::to_string(run.position) + " to " + std::to_string(end) + " of " +
                  std::to_string(tokens.size()));
    const auto encoderOutput = encode(audio, window);
    auto pieces = timed(encoderOutput, run.forced, window, run.position, end, run.lastWordEnd);
    const float tailStart = seconds(window.seek + window.segmentSize) - uncertainTail;
    const auto samples = audio.samples(window.seek, window.segmentSize);
    auto kept = end - run.position;
    std::optional<float> nextStart;
    if (!window.last) {
        kept = windowTokens(pieces, samples, start, tailStart, run.level);
        if (kept == end - run.position && end < most) {
            // It held all it was given, the last word perhaps stretched over speech of words not given.
            end = most;
            pieces = timed(encoderOutput, run.forced, window, run.position, end, run.lastWordEnd);
            kept = windowTokens(pieces, samples, start, tailStart, run.level);
        }
        if (kept == 0) {
            run.seek += window.segmentSize - static_cast<std::int64_t>(uncertainTail * Constants::sampleRate);
            return;
        }
        nextStart = keepFirstTokens(pieces, kept);
    }
    // The speech after the words kept is the next window's.
    SpeechEdges(samples, start)
        .snapWords(pieces, run.lastWordEnd, nextStart.value_or(window.last ? seconds(audio.size()) : tailStart));
    for (auto& piece : pieces) {
        auto& segment = run.segments[static_cast<std::size_t>(piece.id)];
        if (!segment.words) {
            segment.seek = window.seek;
            segment.words.emplace();
        }
        for (const auto& word : *piece.words) run.level.addHeard(SpeechLevel::loudness(samples, start, word));
        segment.words->insert(segment.words->end(), piece.words->begin(), piece.words->end());
        if (!segment.words->empty()) run.lastWordEnd = segment.words->back().end;
    }
    run.position += kept;
    run.seek = window.last ? audio.size()
                           : std::max(window.seek + 1, static_cast<std::int64_t>(run.lastWordEnd * Constants::sampleRate));
}

std::shared_ptr<TranscriptionResult> TextAligner::result(const std::vector<KnownSegment>& text,
                                                         std::vector<TranscriptionSegment> segments,
                                                         const DecodingOptions& options, std::int64_t audioSamples) const {
    std::string whole;
    float previousEnd = 0;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        auto& segment = segments[index];
        segment.id = static_cast<std::int64_t>(index);
        segment.text = " " + text[index].text;
        segment.tokens = text[index].tokens;
        auto& words = segment.words ? *segment.words : segment.words.emplace();
        // A segment whose words the warping lost sits where the one before it ended.
        segment.start = words.empty() ? previousEnd : words.front().start;
        segment.end = words.empty() ? previousEnd : words.back().end;
        previousEnd = segment.end;
        whole += segment.text;
    }
    TranscriptionTimings timings;
    timings.inputAudioSeconds = seconds(audioSamples);
    progress_->setCompletedUnitCount(audioSamples);
    return std::make_shared<TranscriptionResult>(Platform::Text::trimmingHorizontalWhitespace(whole), std::move(segments),
                                                 options.language.value_or(std::string(Constants::defaultLanguageCode)),
                                                 timings);
}

Platform::ML::MultiArray TextAligner::encode(SampleSource& audio, const Window& window) const {
    const auto padded = audioProcessor_->padOrTrim(audio.samples(window.seek, window.segmentSize), 0, window.windowSamples);
    if (!padded) throw ZovozazOrezi::transcriptionFailed("Audio samples are nil");
    const auto features = featureExtractor_->logMelSpectrogram(*padded);
    if (!features) throw ZovozazOrezi::transcriptionFailed("Mel output is nil");
    auto encoderOutput = audioEncoder_->encodeFeatures(*features);
    if (!encoderOutput) throw ZovozazOrezi::transcriptionFailed("Encoder output is nil");
    return std::move(*encoderOutput);
}

std::vector<TranscriptionSegment> TextAligner::timed(const Platform::ML::MultiArray& encoderOutput,
                                                     const ForcedText& text, const Window& window, std::size_t first,
                                                     std::size_t end, float lastWordEnd) const {
    auto tokens = text.prompt;
    const auto firstTextRow = static_cast<std::int64_t>(tokens.size()) - 1;
    std::vector<TranscriptionSegment> pieces;
    for (std::size_t index = first; index < end; ++index) {
        const auto segment = static_cast<std::int64_t>(text.segmentOf[index]);
        if (pieces.empty() || pieces.back().id != segment) {
            pieces.push_back({.id = segment,
                              .seek = window.seek,
                              .start = seconds(window.seek),
                              .end = seconds(window.seek + window.segmentSize)});
        }
        pieces.back().tokens.push_back(text.tokens[index]);
        tokens.push_back(text.tokens[index]);
    }
    tokens.push_back(tokenizer_->specialTokens().endToken);
    const auto weights = textDecoder_->forcedAlignmentWeights(encoderOutput, tokens);
    if (!weights) throw ZovozazOrezi::segmentingFailed("The model has no alignment heads to time words with");
    auto timedPieces = segmentSeeker_->addForcedWordTimestamps(
        pieces, *weights, firstTextRow, *tokenizer_, window.seek, window.segmentSize, Constants::defaultPrependPunctuations,
        Constants::defaultAppendPunctuations, lastWordEnd);
    if (!timedPieces) throw ZovozazOrezi::segmentingFailed("The segment seeker cannot time words of a known text");
    return std::move(*timedPieces);
}

}  // namespace Sablon
