/*
 * Provides scripted feature, encoder and decoder stages with which a transcription task can run
 * without a model. The arrays passed from stage to stage have a shape but no meaningful content;
 * what the task receives is decided by the decoder's script, which is asked once per decoding
 * attempt with the attempt's index. The decoder deliberately disturbs its inputs after each use,
 * so a task that forgets to reset or prefill them is exposed by the recorded cache lengths.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/FeatureExtraction/AudioEncoding.hpp"
#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/TokenSampler/BestOfTokenSampler.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"

namespace TranscribeTaskTesting {

using Platform::ML::MultiArray;

// Stand-ins for the model stages: the task's window logic is what these tests drive, so each stage
// answers what the test scripts and records what it was given.
class FixedFeatureExtractor : public Sablon::FeatureExtracting {
public:
    std::optional<std::int64_t> melCount() const override { return 80; }
    // No window length is announced; the task then cuts windows of 480000 samples, which the
    // window tests check.
    std::optional<std::int64_t> windowSamples() const override { return std::nullopt; }
    std::optional<MultiArray> logMelSpectrogram(const MultiArray& audio) override {
        // Recorded before the early return, so a window whose extraction yields nothing is listed
        // as well.
        windows.push_back(audio.count());
        if (yieldsNothing) return std::nullopt;
        return MultiArray({1, 80, 1, 4}, Platform::ML::MultiArrayDataType::float16);
    }

    std::vector<std::int64_t> windows;
    bool yieldsNothing = false;
};

class FixedAudioEncoder : public Sablon::AudioEncoding {
public:
    std::optional<std::int64_t> embedSize() const override { return 8; }
    std::optional<MultiArray> encodeFeatures(const MultiArray&) override {
        // The features are ignored, as this array is by the decoder below, so only the shapes need
        // to be plausible.
        return MultiArray({1, 8, 1, 4}, Platform::ML::MultiArrayDataType::float16);
    }
};

// What one decodeText call was given.
struct DecodeCall {
    float temperature;
    std::optional<std::string> language;
    // Read before the call changes the inputs. It is 3 after a proper prefill, 100 if an earlier
    // attempt was not reset, and 0 if a language detection was not followed by a prefill.
    std::int64_t cacheLengthAtStart;
    std::optional<std::vector<std::int64_t>> promptTokens{};
    std::optional<float> maxInitialTimestamp{};
};

class ScriptedTextDecoder : public Sablon::TextDecoding {
public:
    // Differs from the lengths that decoding and detection leave behind, so that the three states
    // can be told apart.
    static constexpr std::int64_t prefilledPositions = 3;
    using Script = std::function<Sablon::DecodingResult(std::size_t call)>;

    ScriptedTextDecoder(std::shared_ptr<const Sablon::WhisperTokenizer> tokenizer, Script script)
        : tokenizer_(std::move(tokenizer)), script_(std::move(script)) {}

    std::shared_ptr<const Sablon::WhisperTokenizer> tokenizer() const override { return tokenizer_; }
    void setTokenizer(std::shared_ptr<const Sablon::WhisperTokenizer> tokenizer) override { tokenizer_ = std::move(tokenizer); }
    bool isModelMultilingual() const override { return multilingual; }
    void setIsModelMultilingual(bool value) override { multilingual = value; }
    bool supportsWordTimestamps() const override { return true; }

    std::shared_ptr<Sablon::DecodingInputs> prepareDecoderInputs(std::vector<std::int64_t> prompt) override {
        return std::make_shared<Sablon::DecodingInputs>(std::move(prompt), 8, 224, 1500);
    }

    Sablon::DecodingInputs& prefillDecoderInputs(Sablon::DecodingInputs& inputs,
                                                 const std::optional<Sablon::DecodingOptions>& options) override {
        ++prefills;
        // Previous text goes before the start of transcript, as the real decoder puts it.
        if (options && options->promptTokens) {
            const auto& special = tokenizer_->specialTokens();
            // Replaces the prompt instead of adding to it. Two previous tokens give four entries:
            // the marker, the two tokens and the start of transcript, which therefore sits three
            // rows down.
            inputs.initialPrompt = {special.startOfPreviousToken};
            inputs.initialPrompt.insert(inputs.initialPrompt.end(), options->promptTokens->begin(),
                                        options->promptTokens->end());
            inputs.initialPrompt.push_back(special.startOfTranscriptToken);
        }
        // Puts the cache length back to the prefilled three positions, whatever the previous
        // attempt left.
        inputs.reset(prefilledPositions, 224);
        return inputs;
    }

    Sablon::DecodingResult decodeText(const MultiArray&, Sablon::DecodingInputs& inputs, Sablon::TokenSampling& sampler,
                                      const Sablon::DecodingOptions& options,
                                      const Sablon::DecodingCallback& callback) override {
        // The cast throws for any other sampler, so a task that picks the wrong kind for a greedy
        // attempt fails at once.
        const auto& greedy = dynamic_cast<const Sablon::GreedyTokenSampler&>(sampler);
        calls.push_back({static_cast<float>(greedy.temperature()), options.language,
                         static_cast<std::int64_t>(inputs.cacheLength.valueAt(0)), options.promptTokens,
                         options.maxInitialTimestamp});
        // Decoding moves the inputs on; the task must reset them before they serve again.
        inputs.cacheLength.setValueAt(0, 100);
        // The answer is recorded but not obeyed: the attempt finishes even when the callback asks
        // to stop.
        if (callback) callbackAnswers.push_back(callback(Sablon::TranscriptionProgress{}));
        // The call was recorded just above, so the first attempt has index 0. Greedy and search
        // attempts share this numbering.
        auto result = script_(calls.size() - 1);
        // Overrides what the script set, so a segment's temperature tells which attempt it came
        // from.
        result.temperature = static_cast<float>(greedy.temperature());
        return result;
    }

    // A search is scripted like a greedy attempt; the sequences it follows are recorded.
    Sablon::DecodingResult decodeText(const MultiArray&, Sablon::DecodingInputs& inputs, Sablon::SequenceSearch& search,
                                      const Sablon::DecodingOptions& options,
                                      const Sablon::DecodingCallback&) override {
        // Any search other than best-of, such as a beam, counts as temperature 0. The progress
        // callback is not called for searches.
        const auto* bestOf = dynamic_cast<const Sablon::BestOfTokenSampler*>(&search);
        const float temperature = bestOf ? static_cast<float>(bestOf->temperature()) : 0.0f;
        calls.push_back({temperature, options.language, static_cast<std::int64_t>(inputs.cacheLength.valueAt(0)),
                         options.promptTokens, options.maxInitialTimestamp});
        searchWidths.push_back(search.width());
        inputs.cacheLength.setValueAt(0, 100);
        auto result = script_(calls.size() - 1);
        result.temperature = temperature;
        return result;
    }

    Sablon::DecodingResult detectLanguage(const MultiArray&, Sablon::DecodingInputs& inputs, Sablon::TokenSampling&,
                                          const Sablon::DecodingOptions&, Platform::ML::Float16) override {
        // Detection uses up the prefilled state; the task has to prefill again before it decodes.
        inputs.cacheLength.setValueAt(0, 0);
        Sablon::DecodingResult result;
        // Goes round the list: with three languages the fourth detection gives the first again.
        // The list must not be empty.
        result.language = detectedLanguages.at(detections++ % detectedLanguages.size());
        return result;
    }

    bool multilingual = false;
    std::vector<std::string> detectedLanguages{"en"};
    std::vector<DecodeCall> calls;
    std::vector<std::int64_t> searchWidths;  // of the attempts decoded as a search, in order
    std::vector<std::optional<bool>> callbackAnswers;
    // Counts detections over the whole run and also picks the next language, so resetting it
    // restarts the cycle.
    std::size_t detections = 0;
    std::size_t prefills = 0;

private:
    std::shared_ptr<const Sablon::WhisperTokenizer> tokenizer_;
    Script script_;
};

}  // namespace TranscribeTaskTesting
