/*
 * Lays out a whole model checkpoint in a temporary folder when constructed and deletes it when
 * destroyed. The constructor makes the folder, writes the JSON files and then the weights. One
 * geometry feeds both config.json and the tensor list, so the two agree on layer counts and sizes.
 * Text files can be rewritten after construction, which lets a test damage or vary a single file
 * and keep the rest valid.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "Platform/ML/ModelFiles/SafetensorsWriter.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/SeededWeights.hpp"

// A small Whisper checkpoint in the Hugging Face layout, written by the test itself: the "test-64"
// geometry (with fewer decoder layers when asked), a 100-token tokenizer and the seeded weights of
// the random-model maker, so that a conversion can be compared with the maker's own folder bit for
// bit. The weights are one model.safetensors, or shards named by model.safetensors.index.json.
class FakeCheckpoint {
public:
    // The generated weights are half precision: float16 stores them as they are, float32 widens
    // each value, which loses nothing.
    enum class Storage { float32, float16 };

    struct Options {
        Storage storage = Storage::float32;
        // When false, the leading "model." is cut from each tensor name before it is written.
        bool withModelPrefix = true;
        // Give the full names here, with "model.", even when withModelPrefix is false, because the
        // check comes before the prefix is cut.
        std::set<std::string> omittedTensors;
        // Must be at least 1, since tensors are dealt out modulo this number.
        int shards = 1;
        std::int64_t decoderLayers = 2;
    };

    static constexpr std::uint64_t seed = 7;
    // Has to equal the number of ids in tokenizerJson(): 96 plain tokens plus 4 special ones, ids
    // 0 to 99.
    static constexpr std::int64_t vocabularySize = 100;

    FakeCheckpoint() : FakeCheckpoint(Options()) {}
    // The folder must exist before the first writeText, because an output stream creates a file
    // but not its parent folders.
    explicit FakeCheckpoint(const Options& options) : root_(freshDirectory()), geometry_(geometry(options.decoderLayers)) {
        std::filesystem::create_directories(directory());
        writeText("config.json", configJson());
        // Layers count from 0, so the default of 2 decoder layers gives the heads [1, 0] and [1,
        // 1]. Deriving the index keeps it in range when a test asks for fewer layers.
        const auto lastLayer = std::to_string(options.decoderLayers - 1);
        writeText("generation_config.json", "{\"alignment_heads\": [[" + lastLayer + ", 0], [" + lastLayer +
                                                ", 1]], \"max_length\": 448}");
        writeText("tokenizer.json", tokenizerJson());
        writeText("tokenizer_config.json", R"({"model_max_length": 1024})");
        writeWeights(options);
    }
    ~FakeCheckpoint() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    // The object owns its folder; a copy would delete it while the other still used it.
    FakeCheckpoint(const FakeCheckpoint&) = delete;
    FakeCheckpoint& operator=(const FakeCheckpoint&) = delete;

    std::filesystem::path directory() const { return root_ / "checkpoint"; }
    // Only a name: nothing here creates this folder. It lies beside the checkpoint under the same
    // root, so the destructor removes it too.
    std::filesystem::path outputFolder() const { return root_ / "converted"; }
    std::filesystem::path scratch() const { return root_; }

    // Static because the constructor calls it while the members are still being initialised. It
    // changes a copy of the named geometry.
    static Platform::ML::Whisper::WhisperGeometry geometry(std::int64_t decoderLayers = 2) {
        auto geometry = *tools::ModelFolder::namedGeometry("test-64");
        geometry.vocabSize = vocabularySize;
        geometry.decoderLayers = decoderLayers;
        return geometry;
    }

    // Replaces a file of the same name, so a test can call it again to overwrite what the
    // constructor wrote.
    void writeText(const std::string& name, const std::string& text) const {
        std::ofstream(directory() / name, std::ios::binary) << text;
    }

    // The override is raw JSON members without a trailing comma, placed before the numeric fields:
    // "x": 1 becomes "x": 1, "num_mel_bins": and so on. An empty one adds no comma, which keeps
    // the object valid.
    std::string configJson(const std::string& override = "") const {
        const auto& g = geometry_;
        return "{\"architectures\": [\"WhisperForConditionalGeneration\"], \"model_type\": \"whisper\", " + override +
               (override.empty() ? "" : ", ") + "\"num_mel_bins\": " + std::to_string(g.numMelBins) +
               ", \"d_model\": " + std::to_string(g.dModel) + ", \"encoder_layers\": " + std::to_string(g.encoderLayers) +
               ", \"encoder_attention_heads\": " + std::to_string(g.encoderAttentionHeads) +
               ", \"encoder_ffn_dim\": " + std::to_string(g.encoderFfnDim) +
               ", \"decoder_layers\": " + std::to_string(g.decoderLayers) +
               ", \"decoder_attention_heads\": " + std::to_string(g.decoderAttentionHeads) +
               ", \"decoder_ffn_dim\": " + std::to_string(g.decoderFfnDim) + ", \"vocab_size\": " +
               std::to_string(g.vocabSize) + ", \"max_source_positions\": 1500, \"max_target_positions\": 448" + "}";
    }

private:
    // Only builds a path. Two random numbers make it unlikely that test processes running side by
    // side share a folder.
    static std::filesystem::path freshDirectory() {
        std::random_device device;
        return std::filesystem::temp_directory_path() /
               ("fake-checkpoint-" + std::to_string(device()) + "-" + std::to_string(device()));
    }

    // 96 plain tokens and the four special ones the converter needs.
    static std::string tokenizerJson() {
        std::string vocabulary;
        for (int id = 0; id < 96; ++id) {
            if (id > 0) vocabulary += ",";
            vocabulary += "\"t" + std::to_string(id) + "\": " + std::to_string(id);
        }
        return "{\"model\": {\"type\": \"BPE\", \"vocab\": {" + vocabulary +
               "}, \"merges\": []}, \"added_tokens\": ["
               "{\"id\": 96, \"content\": \"<|endoftext|>\", \"special\": true},"
               "{\"id\": 97, \"content\": \"<|startoftranscript|>\", \"special\": true},"
               "{\"id\": 98, \"content\": \"<|translate|>\", \"special\": true},"
               "{\"id\": 99, \"content\": \"<|transcribe|>\", \"special\": true}]}";
    }

    // Tensors go to the shards in turn; the index maps each to its shard.
    void writeWeights(const Options& options) const {
        const tools::ModelFolder::SeededWeights weights(seed);
        std::vector<Platform::ML::ModelFiles::SafetensorsWriter> writers(static_cast<std::size_t>(options.shards));
        const auto shardName = [&](std::size_t shard) {
            // A lone file takes the plain name. Otherwise numbering starts at 1 and is padded to
            // five digits: shard 0 of 3 is model-00001-of-00003.safetensors.
            if (options.shards == 1) return std::string("model.safetensors");
            char name[64];
            std::snprintf(name, sizeof name, "model-%05zu-of-%05d.safetensors", shard + 1, options.shards);
            return std::string(name);
        };
        std::string weightMap;
        auto expectedTensors = Platform::ML::Whisper::encoderTensors(geometry_);
        const auto decoder = Platform::ML::Whisper::decoderTensors(geometry_);
        expectedTensors.insert(expectedTensors.end(), decoder.begin(), decoder.end());
        std::size_t next = 0;
        for (const auto& expected : expectedTensors) {
            // Skipped before the counter moves, so an omitted tensor takes no turn and is absent
            // from the index as well.
            if (options.omittedTensors.contains(expected.name)) continue;
            const auto name = options.withModelPrefix ? expected.name : expected.name.substr(std::string("model.").size());
            // With 2 shards, the tensors written go to shards 0, 1, 0, 1, which separates
            // neighbouring tensors.
            const auto shard = next++ % writers.size();
            weightMap += (weightMap.empty() ? "\"" : ", \"") + name + "\": \"" + shardName(shard) + "\"";
            const auto halves = weights(expected);
            if (options.storage == Storage::float16) {
                writers[shard].add(name, std::span(halves), expected.shape);
            } else {
                const std::vector<float> floats(halves.begin(), halves.end());
                writers[shard].add(name, std::span(floats), expected.shape);
            }
        }
        for (std::size_t shard = 0; shard < writers.size(); ++shard) writers[shard].write(directory() / shardName(shard));
        // The index is written only for several shards; a single model.safetensors needs no map.
        if (options.shards > 1) {
            writeText("model.safetensors.index.json", "{\"metadata\": {}, \"weight_map\": {" + weightMap + "}}");
        }
    }

    std::filesystem::path root_;
    Platform::ML::Whisper::WhisperGeometry geometry_;
};
