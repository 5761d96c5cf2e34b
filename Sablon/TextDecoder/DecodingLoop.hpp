#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "FendralCore/EarlyStop/EarlyStopActor.hpp"
#include "Sablon/TextDecoder/SearchAlignments.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/TextDecoder/WindowDecoder.hpp"
#include "Sablon/TokenSampler/SamplerSearch.hpp"

namespace Sablon {

// One call of decodeText: forces the prompt positions that are not cached yet, then filters, samples
// and caches one position per decoder call until the end token, the context limit, an improbable first
// token or a stop request from the progress callback. The no-speech probability is read at the
// start-of-transcript position. From the last prompt token on, the positions follow a search's live
// sequences in one batch per position (greedy decoding is the search of width one), and the result is
// the candidate ranked best.
class DecodingLoop {
public:
    struct Collaborators {
        const TextDecoder& decoder;
        std::shared_ptr<FendralCore::EarlyStopActor> earlyStopActor;
        ProgressExecutor& progressExecutor;
    };

    DecodingLoop(Collaborators collaborators, const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                 TokenSampling& sampler, const DecodingOptions& options, const DecodingCallback& callback,
                 SequenceSearch* search = nullptr);

    DecodingResult run();

private:
    using Clock = std::chrono::steady_clock;
    struct WindowGate;

    std::int64_t timestampSampleBegin() const;
    // A step at a forced prompt position, before the last: false when the loop ends with it.
    bool promptStep(std::int64_t tokenIndex);
    // Whether the first-token rule judges this step's choice, and its verdict on the choice's log probability.
    bool judgesFirstChoice(std::int64_t tokenIndex) const;
    void judgeFirstChoice(float logProb);
    void chooseFeedToken(std::int64_t tokenIndex);
    // One decoder call at tokenIndex, row r fed feed[r]: the no-speech probability read from row 0 where
    // it is due, and each row's logits filtered against its own history. Greedy and search steps alike.
    std::vector<DecodedRow> decodeRows(std::int64_t tokenIndex, std::span<const std::int64_t> feed,
                                       std::span<const std::span<const std::int64_t>> histories);
    // What every step the window keeps reports.
    void reportKeptStep(std::int64_t tokenIndex);
    void closeStep(Clock::time_point loopStart, Clock::time_point nonPredictionStart);
    void probePrefilledNoSpeech();
    float noSpeechProbability(const Platform::ML::MultiArray& logits) const;
    // A step the window keeps: its position becomes attendable and its alignment row is kept.
    void keepStep(std::int64_t tokenIndex, const DecodedRow& row);
    // The positions from the last prompt token on, greedy decoding as a search of width one.
    void runSearch(std::int64_t firstIndex);
    SequenceSearch& rowSearch();
    // False when the search ends with this step.
    bool searchStep(std::int64_t tokenIndex, std::int64_t step, std::vector<SampledSequence>& live,
                    SearchAlignments& alignments);
    void closeSearch(std::vector<SampledSequence> candidates, std::int64_t firstIndex,
                     const SearchAlignments& alignments);
    void reportProgress(std::int64_t tokenIndex);
    void closeWindow();
    float resultTemperature() const;
    DecodingResult result();
    std::int64_t firstChoiceIndex() const;
    float averageLogProb(std::span<const std::int64_t> tokens, std::span<const float> logProbs) const;
    void logToken(const char* what, std::int64_t tokenIndex, std::int64_t token) const;

    Collaborators collaborators_;
    const Platform::ML::MultiArray& encoderOutput_;
    DecodingInputs& inputs_;
    TokenSampling& sampler_;
    SequenceSearch* search_;
    // The sampler followed as a search of width one, without a search.
    std::optional<SamplerSearch> greedy_;
    // The chosen candidate's average log probability, when a search chose it.
    std::optional<float> searchAverageLogProb_;
    const DecodingOptions& options_;
    const DecodingCallback& callback_;
    std::unique_ptr<WindowDecoder> window_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    SpecialTokens special_;

    std::vector<std::int64_t> runningTokens_;
    std::vector<float> logProbs_;
    std::int64_t feedToken_ = 0;
    std::int64_t prefilledIndex_ = 0;
    std::int64_t promptLength_ = 0;
    // The first token the model chose: the prompt's timestamp slot when a prediction filled it.
    std::int64_t sampledBegin_ = 0;
    // The log probability of the prediction that may fill the timestamp slot.
    float slotLogProb_ = 0;
    float rejectedLogProb_ = 0;
    std::int64_t contextLimit_ = 0;
    std::int64_t stepLimit_ = 0;
    FendralCore::UUID windowKey_ = FendralCore::UUID::random();
    std::shared_ptr<WindowGate> windowGate_;
    LogitsFilterList filters_;
    std::optional<std::int64_t> noSpeechToken_;
    std::int64_t startOfTranscriptIndex_ = 0;
    float noSpeechProb_ = 0;
    bool sawAlignment_ = false;
    bool isFirstTokenLogProbTooLow_ = false;
    // The window's text ended in a loop of one run of tokens.
    bool loops_ = false;
    TranscriptionTimings timings_;
};

}  // namespace Sablon
