/*
 * Supplies the decoder tests with model folders, tokenizers, ready decoders, encoder output and
 * recorded golden results. The first use of the shared folders writes three model folders into a
 * fresh temporary directory, which is deleted again at program exit. A loaded decoder takes its
 * models from there, but its tokenizer comes from the fixtures directory through a cache that
 * lives as long as the program. The encoder output is computed by a formula instead of being read
 * from disk, so it has to stay in step with the JSON goldens that were recorded for it.
 */
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/ML/Model.hpp"
#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"
#include "tools/reference/GoldenModelFolder.hpp"

namespace DecoderFixtures {

// The reference's golden model folders, written once per test program into a temporary directory.
class GoldenFolders {
public:
    static const GoldenFolders& shared() {
        // The function-local static is built on the first call and destroyed at normal program
        // exit, which is when the directory goes away. Paths taken from it are therefore valid for
        // the whole run of the tests.
        static const GoldenFolders folders;
        return folders;
    }

    std::filesystem::path folder(const std::string& model) const { return root_ / model; }
    std::filesystem::path tokenizerFolder(const std::string& model) const {
        // Every name other than "english" maps to the multilingual tokenizer, so
        // "multilingual-eager-end" can be passed here as well.
        return std::filesystem::path(FENDRAL_FIXTURES) /
               (model == "english" ? "whisper-en-tokenizer" : "whisper-multilingual-tokenizer");
    }

    ~GoldenFolders() {
        std::error_code ignored;
        // The overload with an error code reports a failed deletion instead of throwing; an
        // exception leaving this destructor would terminate the test program.
        std::filesystem::remove_all(root_, ignored);
    }

private:
    GoldenFolders() {
        auto pattern = (std::filesystem::temp_directory_path() / "decoder-goldens-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so it needs the string's own
        // writable buffer, and root_ may be set from it only after the call succeeded.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
        root_ = pattern;
        for (const std::string model : {"multilingual", "english"}) {
            tools::Reference::makeGoldenModelFolder(folder(model), tokenizerFolder(model));
        }
        // The eager-end variant shares the multilingual tokenizer and differs from the loop's
        // folders by the variant argument alone.
        tools::Reference::makeGoldenModelFolder(folder("multilingual-eager-end"), tokenizerFolder("multilingual"),
                                                tools::Reference::GoldenVariant::eagerEnd);
    }

    std::filesystem::path root_;
};

inline std::shared_ptr<const Sablon::WhisperTokenizer> tokenizerOf(const std::filesystem::path& folder) {
    static std::map<std::filesystem::path, std::shared_ptr<const Sablon::WhisperTokenizer>> cache;
    // The map lookup inserts a null entry for a new folder. If reading the tokenizer throws, the
    // entry stays null and the next call tries again. The reference stays valid because map nodes
    // do not move.
    auto& entry = cache[folder];
    if (!entry) {
        auto tokenizer = std::make_shared<const Platform::Tokenizers::BpeTokenizer>(
            *Platform::Tokenizers::readTokenizerConfig(folder), Platform::Tokenizers::readTokenizerData(folder), true);
        entry = std::make_shared<Sablon::WhisperTokenizerWrapper>(std::move(tokenizer), folder);
    }
    return entry;
}

// A decoder over a golden model folder ("multilingual", "english" or "multilingual-eager-end"), as model
// loading sets it up.
inline std::unique_ptr<Sablon::TextDecoder> loadedDecoder(const std::string& model, bool withPrefill = true,
                                                          const Platform::ML::ModelConfiguration& configuration = {}) {
    const auto& folders = GoldenFolders::shared();
    auto decoder = std::make_unique<Sablon::TextDecoder>();
    decoder->setModel(Platform::ML::Model::load(folders.folder(model) / "TextDecoder.mlmodelc", configuration));
    if (withPrefill) {
        auto prefill = std::make_shared<Sablon::TextDecoderContextPrefill>();
        prefill->setModel(
            Platform::ML::Model::load(folders.folder(model) / "TextDecoderContextPrefill.mlmodelc", configuration));
        decoder->setPrefillData(std::move(prefill));
    }
    decoder->setTokenizer(tokenizerOf(folders.tokenizerFolder(model)));
    decoder->setIsModelMultilingual(model != "english");
    return decoder;
}

// The encoder output the greedy goldens were computed for: a formula evaluated in double precision.
inline Platform::ML::MultiArray goldenEncoderOutput(std::int64_t width) {
    Platform::ML::MultiArray output({1, width, 1, 1500}, Platform::ML::MultiArrayDataType::float16);
    auto values = output.mutableValues<Platform::ML::Float16>();
    for (std::int64_t channel = 0; channel < width; ++channel) {
        for (std::int64_t frame = 0; frame < 1500; ++frame) {
            const double c = static_cast<double>(channel);
            const double t = static_cast<double>(frame);
            const double value = 0.8 * std::sin(0.37 * c + 0.011 * t * (1.0 + static_cast<double>(channel % 3))) +
                                 0.2 * std::cos(0.05 * t);
            // Row-major layout of {1, width, 1, 1500}: the frames of one channel are contiguous,
            // so channel 2, frame 10 lands at 2 * 1500 + 10 = 3010. The value is rounded to half
            // precision only here, after the double computation.
            values[static_cast<std::size_t>(channel * 1500 + frame)] = static_cast<Platform::ML::Float16>(value);
        }
    }
    return output;
}

inline nlohmann::json goldens(const char* name) {
    // A golden file that cannot be opened yields an empty stream, which makes the parser throw
    // instead of returning an empty document.
    std::ifstream file(std::filesystem::path(FENDRAL_SOURCE_ROOT) / "tests/Sablon/TextDecoder/goldens" / name);
    return nlohmann::json::parse(file);
}

inline nlohmann::json greedyGoldens() { return goldens("greedy_decodes.json"); }

inline nlohmann::json beamGoldens() { return goldens("beam_decodes.json"); }

}  // namespace DecoderFixtures
