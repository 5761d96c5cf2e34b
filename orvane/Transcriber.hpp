#pragma once

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "Sablon/Facade/Sablon.hpp"
#include "orvane/Arguments.hpp"
#include "orvane/UtteranceTranscriber.hpp"

namespace orvane {

// The helper's engine: one loaded model and one set of decoding options for the whole process.
class Transcriber final : public UtteranceTranscriber {
public:
    // Loads the model folder's models and tokenizer; throws the engine's error when it cannot.
    explicit Transcriber(const Arguments& arguments);

    // The language codes the loaded model can be asked for.
    std::set<std::string> modelLanguages() const;

    // One utterance's 16 kHz mono samples to cleaned text, possibly empty.
    std::string transcribe(std::span<const float> samples) override;

    // Removes what is not speech from recognised text: bracketed and parenthesised remarks, the model's
    // special tokens, runs of white space, and white space at both ends.
    static std::string clean(std::string_view text);

    static Sablon::SablonConfig configuration(const Arguments& arguments);
    static Sablon::DecodingOptions decodingOptions(const Arguments& arguments);

private:
    std::unique_ptr<Sablon::Sablon> whisper_;
    Sablon::DecodingOptions options_;
};

}  // namespace orvane
