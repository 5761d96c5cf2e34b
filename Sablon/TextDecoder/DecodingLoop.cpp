#include "Sablon/TextDecoder/DecodingLoop.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/Utilities/Rounding.hpp"
#include "Sablon/LogitsFilters/HalfPrecisionFilter.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/ResultUtilities/TextUtilities.hpp"
#include "Sablon/TextDecoder/DecodingClock.hpp"
#include "Sablon/TextDecoder/CacheSliceInsertion.hpp"
#include "Sablon/TextDecoder/DecoderInputsDebug.hpp"
#include "Sablon/TextDecoder/RepetitionGuard.hpp"
#include "Sablon/TextDecoder/TokenProbabilities.hpp"
#include "Sablon/TextDecoder/TokenText.hpp"
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"
#include "Sablon/TokenSampler/SequenceRanking.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"

namespace Sablon {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;

namespace {

float mean(std::span<const float> values) {
    // An empty span gives 0 instead of a division by zero.
    if (values.empty()) return 0;
    return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

// What the progress task needs, copied at the step so the loop can go on.
struct ProgressSnapshot {
    std::vector<std::int64_t> tokens;
    std::vector<float> logProbs;
    TranscriptionTimings timings;
    bool skipSpecialTokens = false;
    // True while the token after this step is still fixed by the prompt; a stop answer is then
    // ignored.
    bool isPromptPosition = false;
};

// Special tokens are dropped from the text only; the token list, mean log probability and
// compression ratio still cover the whole snapshot. The prompt's zeros count in the mean: four
// prompt tokens and one sampled at -1.0 give -0.2.
TranscriptionProgress makeProgress(const WhisperTokenizer& tokenizer, const ProgressSnapshot& snapshot) {
    const auto specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
    std::string text;
    if (snapshot.skipSpecialTokens) {
        std::vector<std::int64_t> wordTokens;
        std::copy_if(snapshot.tokens.begin(), snapshot.tokens.end(), std::back_inserter(wordTokens),
                     [&](std::int64_t token) { return token < specialTokenBegin; });
        text = decodedText(tokenizer, wordTokens);
    } else {
        text = decodedText(tokenizer, snapshot.tokens);
    }
    return TranscriptionProgress{snapshot.timings, std::move(text), snapshot.tokens, std::nullopt,
                                 mean(snapshot.logProbs), TextUtilities::compressionRatio(snapshot.tokens), 0};
}

}  // namespace

// Serialises a callback's stop request with the closing of its window, so that a callback answering
// after the window closed cannot leave a flag behind in the decoder's shared table.
struct DecodingLoop::WindowGate {
    std::mutex mutex;
    bool open = true;
};

DecodingLoop::DecodingLoop(Collaborators collaborators, const Platform::ML::MultiArray& encoderOutput,
                           DecodingInputs& inputs, TokenSampling& sampler, const DecodingOptions& options,
                           const DecodingCallback& callback, SequenceSearch* search)
    : collaborators_(std::move(collaborators)),
      encoderOutput_(encoderOutput),
      inputs_(inputs),
      sampler_(sampler),
      search_(search),
      options_(options),
      callback_(callback),
      tokenizer_(collaborators_.decoder.tokenizer()),
      windowGate_(std::make_shared<WindowGate>()) {
    if (!tokenizer_) throw ZovozazOrezi::tokenizerUnavailable();
    if (inputs_.initialPrompt.empty()) throw ZovozazOrezi::prepareDecoderInputsFailed("The decoder prompt is empty");
    if (!search_) greedy_.emplace(sampler_);
    window_ = collaborators_.decoder.windowDecoder(encoderOutput, inputs, rowSearch().width());
    special_ = tokenizer_->specialTokens();
    runningTokens_ = inputs_.initialPrompt;
    promptLength_ = static_cast<std::int64_t>(runningTokens_.size());
    sampledBegin_ = promptLength_;
    logProbs_.assign(runningTokens_.size(), 0.0f);
    feedToken_ = runningTokens_.back();
    prefilledIndex_ = inputs_.cacheLength.dataPointer<std::int32_t>()[0];
    const auto startOfTranscript = std::find(runningTokens_.begin(), runningTokens_.end(), special_.startOfTranscriptToken);
    startOfTranscriptIndex_ =
        startOfTranscript == runningTokens_.end() ? 0 : static_cast<std::int64_t>(startOfTranscript - runningTokens_.begin());
    // Blank suppression judges the model's first choice, as the timestamp rules do.
    filters_ = collaborators_.decoder.createLogitsFilters(options_, timestampSampleBegin(), timestampSampleBegin());
    // The configuration's filters come first, written against the model interface's half precision.
    const auto configured = collaborators_.decoder.logitsFilters().value_or(LogitsFilterList{}).size();
    for (std::size_t i = 0; i < std::min(configured, filters_.size()); ++i) {
        filters_[i] = std::make_shared<HalfPrecisionFilter>(std::move(filters_[i]));
    }
    // The sample length counts the window's own tokens after the prompt: a previous text does not eat
    // into it, only the cache's end bounds it.
    contextLimit_ = inputs_.maxSequenceLength() - 1;
    stepLimit_ = std::min(promptLength_ - 1 + std::max<std::int64_t>(options_.sampleLength, 0), contextLimit_);
    noSpeechToken_ = noSpeechToken(*tokenizer_);
}

// The prompt's timestamp slot opens the first segment, so the timestamp rules count it as sampled: the
// token after it cannot be a timestamp that closes nothing. A previous text's timestamps come before
// the start of transcript.
std::int64_t DecodingLoop::timestampSampleBegin() const {
    const auto startOfTranscript = runningTokens_.begin() + startOfTranscriptIndex_;
    const auto slot = std::find_if(startOfTranscript, runningTokens_.end(),
                                   [&](std::int64_t token) { return token >= special_.timeTokenBegin; });
    return static_cast<std::int64_t>(slot - runningTokens_.begin());
}

// The step whose prediction the first-token rule judges: the first decoder call after the prefilled
// cache, or, for a forced prompt, the call on the start of transcript. A previous text before it is
// only forced: the model's guess at its next word says nothing of the window.
// Without timestamps the first free choice is a text token, the one that gives a burst of noise away
// (an improbable " you"); with them it is a timestamp, whose probability is spread over its
// neighbours, so the call on the start of transcript is judged instead.
std::int64_t DecodingLoop::firstChoiceIndex() const {
    if (options_.withoutTimestamps) return std::max(prefilledIndex_, promptLength_ - 1);
    return std::max(prefilledIndex_, startOfTranscriptIndex_);
}

DecodingResult DecodingLoop::run() {
    Logging::debug("Running main loop for a maximum of " + std::to_string(stepLimit_) +
                   " iterations, starting at index " + std::to_string(prefilledIndex_));
    collaborators_.earlyStopActor->set(false, windowKey_);
    try {
        if (startOfTranscriptIndex_ < prefilledIndex_ && prefilledIndex_ < stepLimit_) probePrefilledNoSpeech();
        for (std::int64_t tokenIndex = prefilledIndex_; tokenIndex < stepLimit_; ++tokenIndex) {
            if (tokenIndex >= promptLength_ - 1) {
                runSearch(tokenIndex);
                break;
            }
            if (!promptStep(tokenIndex)) break;
        }
    } catch (...) {
        closeWindow();
        throw;
    }
    closeWindow();
    return result();
}

void DecodingLoop::logToken(const char* what, std::int64_t tokenIndex, std::int64_t token) const {
    // Decoding the token text costs more than the rest of a step's bookkeeping: only when it is shown.
    if (!Logging::isEnabled(Logging::LogLevel::debug)) return;
    const std::int64_t single[] = {token};
    Logging::debug(what + std::to_string(tokenIndex) + ", token: " + std::to_string(token) +
                   ", text: " + decodedText(*tokenizer_, single));
}

void DecodingLoop::chooseFeedToken(std::int64_t tokenIndex) {
    const auto isTimestamp = [&](std::int64_t token) { return token >= special_.timeTokenBegin; };
    const bool keepsPredictedTimestamp =
        tokenIndex == promptLength_ - 1 && isTimestamp(runningTokens_[tokenIndex]) && isTimestamp(feedToken_);
    if (keepsPredictedTimestamp) {
        runningTokens_[tokenIndex] = feedToken_;
        // Before the first call the feed token is the prompt's own timestamp, which nothing sampled.
        if (tokenIndex > prefilledIndex_) {
            logProbs_[static_cast<std::size_t>(tokenIndex)] = slotLogProb_;
            sampledBegin_ = tokenIndex;
        }
        logToken("Skipping prompt tokenIndex: ", tokenIndex, feedToken_);
    } else {
        feedToken_ = runningTokens_[tokenIndex];
        logToken("Forcing prompt tokenIndex: ", tokenIndex, feedToken_);
    }
}

std::vector<DecodedRow> DecodingLoop::decodeRows(std::int64_t tokenIndex, std::span<const std::int64_t> feed,
                                                 std::span<const std::span<const std::int64_t>> histories) {
    inputs_.inputIds.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(feed.front());
    inputs_.cacheLength.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(tokenIndex);
    if (tokenIndex <= prefilledIndex_ + 3) debugCaches(inputs_, prefilledIndex_);

    const auto start = Clock::now();
    auto rows = window_->step(feed, tokenIndex);
    timings_.decodingPredictions += secondsSince(start);
    if (tokenIndex == startOfTranscriptIndex_ && noSpeechToken_) {
        noSpeechProb_ = noSpeechProbability(rows.front().logits);
    }

    const auto filteringStart = Clock::now();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& filter : filters_) rows[r].logits = filter->filterLogits(rows[r].logits, histories[r]);
    }
    const auto filtering = secondsSince(filteringStart);
    timings_.decodingFiltering += filtering;
    timings_.decodingNonPrediction += filtering;
    return rows;
}

void DecodingLoop::reportKeptStep(std::int64_t tokenIndex) {
    reportProgress(tokenIndex);
    if (tokenIndex == prefilledIndex_) {
        Logging::debug("Found first token at: " + currentDateText());
        timings_.firstTokenTime = currentAbsoluteTime();
    }
}

void DecodingLoop::closeStep(Clock::time_point loopStart, Clock::time_point nonPredictionStart) {
    timings_.decodingNonPrediction += secondsSince(nonPredictionStart);
    timings_.decodingLoop += secondsSince(loopStart);
    timings_.totalDecodingLoops += 1;
}

// Dereferences noSpeechToken_, so callers test it first. They pass unfiltered logits, because a
// filter may change the distribution; a log probability of about -0.51 becomes 0.6.
float DecodingLoop::noSpeechProbability(const Platform::ML::MultiArray& logits) const {
    return std::exp(logSoftmax(logits)[static_cast<std::size_t>(*noSpeechToken_)]);
}

// The prefill cache skipped the start-of-transcript position: one extra decoder call there, attending
// to nothing after it, gives the logits the no-speech probability is read from.
void DecodingLoop::probePrefilledNoSpeech() {
    if (!noSpeechToken_) return;
    const auto start = Clock::now();
    const auto output = window_->probe(special_.startOfTranscriptToken, startOfTranscriptIndex_);
    timings_.decodingPredictions += secondsSince(start);
    noSpeechProb_ = noSpeechProbability(output.logits);
}

// A forced position's prediction is only looked at for the timestamp slot and the first-token rule:
// the end of a previous text does not end the window.
bool DecodingLoop::promptStep(std::int64_t tokenIndex) {
    const auto loopStart = Clock::now();
    chooseFeedToken(tokenIndex);
    // The filters judge the prediction after the tokens fed so far.
    const std::span<const std::int64_t> seen[] = {
        std::span<const std::int64_t>(runningTokens_).first(static_cast<std::size_t>(tokenIndex) + 1)};
    const std::int64_t feed[] = {feedToken_};
    auto rows = decodeRows(tokenIndex, feed, seen);
    const auto& output = rows.front();

    const auto samplingStart = Clock::now();
    const auto sampled = sampler_.update(runningTokens_, output.logits, logProbs_);
    feedToken_ = sampled.tokens.back();
    const float logProb = sampled.logProbs.back();
    if (tokenIndex == promptLength_ - 2) slotLogProb_ = logProb;
    timings_.decodingSampling += secondsSince(samplingStart);
    logToken("Predicted next tokenIndex: ", tokenIndex + 1, feedToken_);

    if (judgesFirstChoice(tokenIndex)) judgeFirstChoice(logProb);
    const bool ends = static_cast<std::int64_t>(runningTokens_.size()) >= contextLimit_ || isFirstTokenLogProbTooLow_;
    if (!ends) {
        keepStep(tokenIndex, output);
        reportKeptStep(tokenIndex);
    }
    closeStep(loopStart, samplingStart);
    return !ends && !collaborators_.earlyStopActor->get(windowKey_);
}

bool DecodingLoop::judgesFirstChoice(std::int64_t tokenIndex) const {
    return tokenIndex == firstChoiceIndex() && options_.firstTokenLogProbThreshold;
}

void DecodingLoop::judgeFirstChoice(float logProb) {
    isFirstTokenLogProbTooLow_ = logProb < *options_.firstTokenLogProbThreshold;
    if (isFirstTokenLogProbTooLow_) rejectedLogProb_ = logProb;
}

void DecodingLoop::keepStep(std::int64_t tokenIndex, const DecodedRow& row) {
    const auto start = Clock::now();
    inputs_.advanceMasks(tokenIndex);
    if (row.alignment) {
        updateAlignmentWeights(inputs_.alignmentWeights, *row.alignment, tokenIndex);
        sawAlignment_ = true;
    }
    timings_.decodingKvCaching += secondsSince(start);
    timings_.totalKVUpdateRuns += 1;
}

void DecodingLoop::reportProgress(std::int64_t tokenIndex) {
    if (!callback_) return;
    // Text and compression ratio are worked out on the executor, not on the decoding thread.
    ProgressSnapshot snapshot{runningTokens_, logProbs_, timings_, options_.skipSpecialTokens,
                              tokenIndex < promptLength_ - 1};
    // The task captures copies and shared pointers instead of this, because it may run after the
    // loop is gone. The weak pointer keeps a late task from prolonging the actor's life; once the
    // actor is gone, the callback is not called.
    collaborators_.progressExecutor.submit([snapshot = std::move(snapshot), callback = callback_,
                                            tokenizer = tokenizer_, gate = windowGate_, key = windowKey_,
                                            earlyStop = std::weak_ptr(collaborators_.earlyStopActor)] {
        const auto earlyStopActor = earlyStop.lock();
        if (!earlyStopActor) return;
        std::optional<bool> answer;
        try {
            // The callback runs outside the gate's lock, so a slow one does not hold up
            // closeWindow(). A standard exception is logged and counts as no answer.
            answer = callback(makeProgress(*tokenizer, snapshot));
        } catch (const std::exception& error) {
            Logging::error("Progress callback failed: " + std::string(error.what()));
            return;
        }
        // An explicit false is the one answer that stops decoding; an empty answer and true both
        // let it go on.
        if (answer != false || snapshot.isPromptPosition) return;
        std::lock_guard lock(gate->mutex);
        if (!gate->open) return;
        Logging::debug("Early stopping");
        earlyStopActor->set(true, key);
    });
}

void DecodingLoop::runSearch(std::int64_t firstIndex) {
    if (firstIndex < promptLength_) chooseFeedToken(firstIndex);
    // A timestamp the model chose for the prompt's slot counts among the sequences' sampled tokens.
    const float chosenSum = std::accumulate(logProbs_.begin() + sampledBegin_, logProbs_.end(), 0.0f);
    std::vector<SampledSequence> live{{runningTokens_, logProbs_, chosenSum, {}}};
    // Each step's alignment weights by batch row, from the first searched position on.
    SearchAlignments alignments(std::max<std::int64_t>(stepLimit_ - firstIndex, 0), rowSearch().width());
    for (std::int64_t tokenIndex = firstIndex; tokenIndex < stepLimit_; ++tokenIndex) {
        if (!searchStep(tokenIndex, tokenIndex - firstIndex, live, alignments)) break;
    }
    closeSearch(rowSearch().finalize(live), firstIndex, alignments);
}

bool DecodingLoop::searchStep(std::int64_t tokenIndex, std::int64_t step, std::vector<SampledSequence>& live,
                              SearchAlignments& alignments) {
    const auto loopStart = Clock::now();
    std::vector<std::int64_t> feed;
    std::vector<std::span<const std::int64_t>> histories;
    feed.reserve(live.size());
    histories.reserve(live.size());
    for (const auto& sequence : live) {
        feed.push_back(sequence.tokens.back());
        histories.emplace_back(sequence.tokens);
    }
    auto rows = decodeRows(tokenIndex, feed, histories);
    std::vector<Platform::ML::MultiArray> logits;
    logits.reserve(live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        logits.push_back(rows[i].logits);
        live[i].decodedRows.push_back(static_cast<std::int64_t>(i));
        if (const auto& alignment = rows[i].alignment) {
            alignments.record(step, static_cast<std::int64_t>(i), *alignment);
        }
    }

    const auto samplingStart = Clock::now();
    const bool full = static_cast<std::int64_t>(live.front().tokens.size()) >= contextLimit_;
    std::vector<Continuation> continuations;
    bool stopped = false;
    if (search_) {
        // The first-token rule judges the most probable first token, as the greedy loop would take it;
        // a full context or an improbable first token ends the search with the sequences as they are.
        if (judgesFirstChoice(tokenIndex)) {
            const auto best = mostProbableTokens(logits.front(), 1);
            if (!best.empty()) judgeFirstChoice(best.front().logProb);
        }
        stopped = isFirstTokenLogProbTooLow_ || full;
        if (!stopped) continuations = search_->update(live, logits);
    } else {
        // A draw is judged once made, and an end token drawn where the window stops keeps its log
        // probability.
        continuations = greedy_->update(live, logits);
        if (judgesFirstChoice(tokenIndex)) judgeFirstChoice(greedy_->lastLogProb());
        stopped = isFirstTokenLogProbTooLow_ || full;
    }
    std::vector<SampledSequence> next;
    if (!stopped) {
        for (const auto& [parent, token, logProb] : continuations) {
            next.push_back(continued(live[parent], token, logProb, live[parent].sumLogProb + logProb));
        }
    }
    timings_.decodingSampling += secondsSince(samplingStart);

    const bool ends = stopped || next.empty() || rowSearch().isDone();
    if (!stopped) live = std::move(next);
    if (!ends) {
        const auto cacheStart = Clock::now();
        std::vector<std::int64_t> parents;
        parents.reserve(continuations.size());
        for (const auto& continuation : continuations) parents.push_back(static_cast<std::int64_t>(continuation.parent));
        window_->reorder(parents, tokenIndex + 1);
        inputs_.advanceMasks(tokenIndex);
        timings_.decodingKvCaching += secondsSince(cacheStart);
        timings_.totalKVUpdateRuns += 1;

        runningTokens_ = live.front().tokens;
        logProbs_ = live.front().logProbs;
        // A loop would run to the context's end: the window is retried now.
        if (!search_) {
            loops_ = endsInRepetitionLoop(std::span(runningTokens_).subspan(static_cast<std::size_t>(sampledBegin_)));
        }
        reportKeptStep(tokenIndex);
    }
    closeStep(loopStart, samplingStart);
    return !ends && !loops_ && !collaborators_.earlyStopActor->get(windowKey_);
}

SequenceSearch& DecodingLoop::rowSearch() { return search_ ? *search_ : *greedy_; }

void DecodingLoop::closeSearch(std::vector<SampledSequence> candidates, std::int64_t firstIndex,
                               const SearchAlignments& alignments) {
    const SequenceRanking ranking{sampledBegin_, special_.endToken, options_.lengthPenalty};
    const auto chosen = ranking.best(candidates);
    if (!chosen) return;
    const auto& sequence = candidates[*chosen];
    runningTokens_ = sequence.tokens;
    logProbs_ = sequence.logProbs;
    if (search_) searchAverageLogProb_ = ranking.averageLogProb(sequence);
    // The alignment weights of each position the chosen sequence was decoded through, from the batch row
    // that decoded it; the step that sampled the end token adds none, as in the greedy loop.
    const auto decodedSteps = SequenceRanking{promptLength_, special_.endToken, std::nullopt}.sampledLength(sequence);
    for (std::int64_t k = 0; k < decodedSteps; ++k) {
        const auto weights = alignments.at(k, sequence.decodedRows[static_cast<std::size_t>(k)]);
        if (!weights) continue;
        updateAlignmentWeights(inputs_.alignmentWeights, *weights, firstIndex + k);
        sawAlignment_ = true;
    }
}

void DecodingLoop::closeWindow() {
    // Under this lock a progress task has either set the flag before it is removed or finds the
    // gate closed. A missing key is logged and not thrown, as a throw here would replace the
    // exception run() is passing on.
    std::lock_guard lock(windowGate_->mutex);
    windowGate_->open = false;
    if (!collaborators_.earlyStopActor->remove(windowKey_)) {
        Logging::error("Early stop flag not found for window: " + windowKey_.uuidString());
    }
}

// The strategy's half-precision temperature, rounded to 3 places; a sampler that does not say its
// temperature reports the options'.
float DecodingLoop::resultTemperature() const {
    const auto rounded = [](Platform::ML::Float16 temperature) {
        return FendralCore::rounded(static_cast<float>(temperature), 3);
    };
    if (search_) return rounded(search_->drawTemperature());
    const auto temperature = sampler_.drawTemperature();
    return temperature ? rounded(*temperature) : options_.temperature;
}

// Over the tokens the model chose, the end token's log probability included, divided by their number
// with one for the end: the forced prompt does not dilute an improbable window.
float DecodingLoop::averageLogProb(std::span<const std::int64_t> tokens, std::span<const float> logProbs) const {
    const auto begin = std::min(static_cast<std::size_t>(sampledBegin_), tokens.size());
    const auto end = static_cast<std::size_t>(
        std::find(tokens.begin() + static_cast<std::ptrdiff_t>(begin), tokens.end(), special_.endToken) - tokens.begin());
    const auto last = std::min(end + 1, logProbs.size());
    // A first token too improbable to keep still was the model's choice, in the end token's place.
    const float rejected = isFirstTokenLogProbTooLow_ ? rejectedLogProb_ : 0.0f;
    const auto sum = std::accumulate(logProbs.begin() + static_cast<std::ptrdiff_t>(begin),
                                     logProbs.begin() + static_cast<std::ptrdiff_t>(last), rejected);
    return sum / static_cast<float>(end - begin + 1);
}

DecodingResult DecodingLoop::result() {
    DecodingResult result;
    result.cache = DecodingCache{inputs_.keyCache, inputs_.valueCache,
                                 sawAlignment_ ? std::optional(inputs_.alignmentWeights) : std::nullopt};

    // From the first start of transcript (dropping a previous-text prompt) to the first end token.
    auto final = sampler_.finalize(runningTokens_, logProbs_);
    // The end token the model chose keeps its log probability; one added at the context's end has 0.
    const auto endLogProb = greedy_ ? greedy_->endLogProb() : std::nullopt;
    if (endLogProb && !final.logProbs.empty()) final.logProbs.back() = *endLogProb;
    const auto& tokens = final.tokens;
    const auto startOfTranscript = std::find(tokens.begin(), tokens.end(), special_.startOfTranscriptToken);
    const auto from = startOfTranscript == tokens.end() ? tokens.begin() : startOfTranscript;
    const auto endOfText = std::find(from, tokens.end(), special_.endToken);
    const auto to = endOfText == tokens.end() ? tokens.end() : endOfText + 1;
    const auto begin = static_cast<std::size_t>(from - tokens.begin());
    const auto count = static_cast<std::size_t>(to - from);
    result.tokens.assign(from, to);
    const std::span<const float> cutLogProbs(final.logProbs.data() + begin, count);
    for (std::size_t i = 0; i < count; ++i) result.tokenLogProbs.push_back({{result.tokens[i], cutLogProbs[i]}});
    result.avgLogProb = searchAverageLogProb_.value_or(averageLogProb(final.tokens, final.logProbs));

    std::vector<std::int64_t> textTokens;
    std::copy_if(result.tokens.begin(), result.tokens.end(), std::back_inserter(textTokens),
                 [&](std::int64_t token) { return token < special_.specialTokenBegin; });
    result.compressionRatio = TextUtilities::compressionRatio(textTokens);

    result.temperature = resultTemperature();

    if (options_.language) {
        result.language = *options_.language;
        result.languageProbs = {{*options_.language, 0.0f}};
    } else {
        const auto& languageTokens = tokenizer_->allLanguageTokens();
        const auto language = std::find_if(result.tokens.begin(), result.tokens.end(), [&](std::int64_t token) {
            return languageTokens.contains(static_cast<int>(token));
        });
        if (language == result.tokens.end()) {
            result.language = std::string(Constants::defaultLanguageCode);
            result.languageProbs = {{result.language, 0.0f}};
        } else {
            result.language = languageCode(*tokenizer_, *language);
            result.languageProbs = {{result.language, cutLogProbs[static_cast<std::size_t>(language - result.tokens.begin())]}};
        }
    }

    result.text = decodedText(*tokenizer_, result.tokens);
    Logging::debug("Completed window: " + result.text);
    result.noSpeechProb = noSpeechProb_;
    result.fallback = DecodingFallback::fromRules(options_, isFirstTokenLogProbTooLow_, noSpeechProb_,
                                                  result.compressionRatio, result.avgLogProb);
    const bool silent = result.fallback && !result.fallback->needsFallback;
    if (loops_ && !silent) result.fallback = DecodingFallback{true, "repetition"};
    result.timings = timings_;
    return result;
}

}  // namespace Sablon
