/*
 * Sets up a text decoder that can run on random weights. The constructor has a model folder
 * generated from a geometry, a fixed seed and a fixture tokenizer, then loads the decoder model,
 * the prefill model and the tokenizer and hands each of them to the decoder. Because the seed is
 * fixed, benchmarks with the same two arguments ask for the same folder.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/ML/Model.hpp"
#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace DecoderBenchmarks {

inline const std::filesystem::path fixtures = FENDRAL_FIXTURES;

// A text decoder with its prefill model over a seeded random folder of a named geometry, as model
// loading sets it up.
struct RandomDecoder {
    // Declared before the decoder, so it is constructed first and destroyed last: the folder
    // object outlives the decoder whose models were loaded from it.
    tools::ModelFolder::TemporaryModelFolder folder;
    Sablon::TextDecoder decoder;

    RandomDecoder(const std::string& geometry, const std::string& tokenizerName)
        : folder({.geometry = tools::ModelFolder::namedGeometry(geometry).value(),
                  .seed = 7,
                  .tokenizerDirectory = fixtures / tokenizerName,
                  .alignmentHeads = std::nullopt}) {
        const auto tokenizerFolder = fixtures / tokenizerName;
        decoder.setModel(Platform::ML::Model::load(folder.model("TextDecoder")));
        auto prefill = std::make_shared<Sablon::TextDecoderContextPrefill>();
        prefill->setModel(Platform::ML::Model::load(folder.model("TextDecoderContextPrefill")));
        decoder.setPrefillData(std::move(prefill));
        auto tokenizer = std::make_shared<const Platform::Tokenizers::BpeTokenizer>(
            *Platform::Tokenizers::readTokenizerConfig(tokenizerFolder),
            Platform::Tokenizers::readTokenizerData(tokenizerFolder), true);
        decoder.setTokenizer(std::make_shared<Sablon::WhisperTokenizerWrapper>(std::move(tokenizer), tokenizerFolder));
        // Every name except this one counts as multilingual, so another English-only fixture has
        // to be added to the comparison.
        decoder.setIsModelMultilingual(tokenizerName != "whisper-en-tokenizer");
    }
};

}  // namespace DecoderBenchmarks
