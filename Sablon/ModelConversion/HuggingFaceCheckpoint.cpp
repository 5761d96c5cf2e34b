/*
 * Reads a Whisper checkpoint directory and checks it before any weight is converted. Reading goes
 * from the configuration to the tokenizer, then the weight files, the optional alignment heads and
 * finally every expected tensor, so later steps can rely on the geometry established first.
 * Tensors are looked up by name across the shards, and their elements are copied out, and narrowed
 * if asked, only when `tensor` is called. Problems surface as CheckpointError naming the file, or
 * as NotWhisperCheckpoint when the architecture is another one.
 */
#include "Sablon/ModelConversion/HuggingFaceCheckpoint.hpp"

#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include <simdjson.h>

#include "Sablon/ModelConversion/CheckpointError.hpp"
#include "Sablon/ModelConversion/NotWhisperCheckpoint.hpp"
#include "Sablon/ModelConversion/TokenizerFacts.hpp"

namespace Sablon::ModelConversion {

namespace {

namespace fs = std::filesystem;
using Platform::ML::Float16;
using Platform::ML::ModelFiles::SafetensorsFile;
using Platform::ML::ModelFiles::TensorEntry;
using Platform::ML::Whisper::AlignmentHeads;
using Platform::ML::Whisper::ExpectedTensor;
using Platform::ML::Whisper::WhisperGeometry;

// Largest value accepted for a configuration number, 1048576 inclusive; the product of two such
// numbers still fits easily in 64 bits.
constexpr std::int64_t largestDimension = 1 << 20;

// The returned element refers to memory owned by `parser`, so the caller must keep the parser
// alive while using it. The text may go, since parsing copies what it needs.
simdjson::dom::element parseJson(simdjson::dom::parser& parser, const fs::path& file) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(file.string()).get(text)) throw CheckpointError(file, "the file cannot be read");
    simdjson::dom::element root;
    if (parser.parse(text).get(root)) throw CheckpointError(file, "not valid JSON");
    if (!root.is_object()) throw CheckpointError(file, "not a JSON object");
    return root;
}

// Transformers names the architecture in every config.json it writes.
void requireWhisper(simdjson::dom::element config, const std::string& subject) {
    std::string_view modelType;
    // `get` returns an error code, so this branch covers a missing key as well as a value that is
    // not a string.
    if (config["model_type"].get(modelType)) {
        throw NotWhisperCheckpoint(subject + " is not a Whisper checkpoint: its config.json names no model_type");
    }
    if (modelType != "whisper") {
        throw NotWhisperCheckpoint(subject + " is not a Whisper checkpoint: its config.json has model_type \"" +
                                   std::string(modelType) + "\"");
    }
}

std::int64_t positiveInteger(simdjson::dom::element config, std::string_view key, const fs::path& file) {
    std::int64_t value = 0;
    if (config[key].get(value)) throw CheckpointError(file, "\"" + std::string(key) + "\" is missing or not an integer");
    // Zero is refused too, which keeps the head counts valid as divisors in readGeometry.
    if (value <= 0 || value > largestDimension) {
        throw CheckpointError(file, "\"" + std::string(key) + "\" is " + std::to_string(value));
    }
    return value;
}

WhisperGeometry readGeometry(const fs::path& file) {
    simdjson::dom::parser parser;
    const auto config = parseJson(parser, file);
    // Comes before the dimensions, so another architecture is reported as such and not as a
    // missing key.
    requireWhisper(config, file.parent_path().string());
    WhisperGeometry geometry;
    geometry.numMelBins = positiveInteger(config, "num_mel_bins", file);
    geometry.dModel = positiveInteger(config, "d_model", file);
    geometry.encoderLayers = positiveInteger(config, "encoder_layers", file);
    geometry.encoderAttentionHeads = positiveInteger(config, "encoder_attention_heads", file);
    geometry.encoderFfnDim = positiveInteger(config, "encoder_ffn_dim", file);
    geometry.decoderLayers = positiveInteger(config, "decoder_layers", file);
    geometry.decoderAttentionHeads = positiveInteger(config, "decoder_attention_heads", file);
    geometry.decoderFfnDim = positiveInteger(config, "decoder_ffn_dim", file);
    geometry.vocabSize = positiveInteger(config, "vocab_size", file);
    geometry.maxSourcePositions = positiveInteger(config, "max_source_positions", file);
    geometry.maxTargetPositions = positiveInteger(config, "max_target_positions", file);
    // Each head takes an equal share of the model width: 384 divides among 6 heads as 64 each,
    // while 384 among 7 is refused.
    if (geometry.dModel % geometry.encoderAttentionHeads != 0 || geometry.dModel % geometry.decoderAttentionHeads != 0) {
        throw CheckpointError(file, "d_model is not a multiple of the attention heads");
    }
    // The encoder has one position for every two mel frames, so 1500 positions would fit only 3000
    // frames.
    if (geometry.maxSourcePositions * 2 != Platform::ML::Whisper::melFrames) {
        throw CheckpointError(file, "max_source_positions must be " + std::to_string(Platform::ML::Whisper::melFrames / 2));
    }
    // A lower bound only: more target positions than the decoder cache holds are accepted.
    if (geometry.maxTargetPositions < Platform::ML::Whisper::decoderCacheLength) {
        throw CheckpointError(file, "max_target_positions is below " +
                                        std::to_string(Platform::ML::Whisper::decoderCacheLength));
    }
    return geometry;
}

// Pairs of (decoder layer, head); a file without the key names none.
AlignmentHeads readAlignmentHeads(const fs::path& file, const WhisperGeometry& geometry) {
    simdjson::dom::parser parser;
    const auto config = parseJson(parser, file);
    simdjson::dom::array pairs;
    const auto error = config["alignment_heads"].get(pairs);
    // Only an absent key means no heads; a key holding null or another type is an error.
    if (error == simdjson::NO_SUCH_FIELD) return {};
    if (error) throw CheckpointError(file, "\"alignment_heads\" is not a list");
    AlignmentHeads heads;
    for (const auto pair : pairs) {
        simdjson::dom::array members;
        std::int64_t layer = -1;
        std::int64_t head = -1;
        // The order matters: `members` is valid only once the first `get` succeeds, and the size
        // is checked before the two elements are read.
        if (pair.get(members) || members.size() != 2 || members.at(0).get(layer) || members.at(1).get(head)) {
            throw CheckpointError(file, "\"alignment_heads\" must hold [layer, head] pairs of integers");
        }
        // Both numbers count from zero: with 4 layers of 6 heads, [3, 5] is the last valid pair
        // and [4, 0] is refused. Passing this check also makes the casts to int below lossless.
        if (layer < 0 || layer >= geometry.decoderLayers || head < 0 || head >= geometry.decoderAttentionHeads) {
            throw CheckpointError(file, "alignment head [" + std::to_string(layer) + ", " + std::to_string(head) +
                                            "] is outside the decoder's " + std::to_string(geometry.decoderLayers) +
                                            " layers of " + std::to_string(geometry.decoderAttentionHeads) + " heads");
        }
        heads.emplace_back(static_cast<int>(layer), static_cast<int>(head));
    }
    return heads;
}

// Tests only that the path leads to a regular file, following links, without opening it; a failed
// lookup counts as no.
bool isReadableFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

std::vector<SafetensorsFile> openWeights(const fs::path& directory) {
    std::vector<SafetensorsFile> shards;
    const auto single = directory / singleWeightsName;
    const auto index = directory / shardIndexName;
    // The single file wins when both exist. With neither, this branch is taken as well, so that
    // the error can name the single file and mention the index.
    if (isReadableFile(single) || !isReadableFile(index)) {
        if (!isReadableFile(single)) throw CheckpointError(single, std::string("the file is missing, and so is ") + shardIndexName);
        shards.emplace_back(single);
        return shards;
    }
    for (const auto& shard : shardFiles(index)) shards.emplace_back(shard);
    return shards;
}

template <typename Element>
std::vector<Element> elementsOf(const TensorEntry& entry) {
    // The element count comes from the byte length: 12 bytes give 3 floats or 6 halves.
    std::vector<Element> values(entry.bytes.size() / sizeof(Element));
    // The mapping gives no alignment promise for a tensor's data.
    std::memcpy(values.data(), entry.bytes.data(), values.size() * sizeof(Element));
    return values;
}

// Rounds each value to half precision; magnitudes beyond its range, such as 70000, become
// infinite.
std::vector<Float16> narrowed(const std::vector<float>& values) {
    return std::vector<Float16>(values.begin(), values.end());
}

}  // namespace

// `subject` is what the message calls the checkpoint, so a caller can name something other than
// the file's folder.
void requireWhisperConfig(const fs::path& configFile, const std::string& subject) {
    simdjson::dom::parser parser;
    requireWhisper(parseJson(parser, configFile), subject);
}

std::vector<fs::path> shardFiles(const fs::path& index) {
    simdjson::dom::parser parser;
    const auto root = parseJson(parser, index);
    simdjson::dom::object weightMap;
    if (root["weight_map"].get(weightMap)) throw CheckpointError(index, "\"weight_map\" is missing or not an object");
    // Many tensors map to the same shard; the set keeps each name once and in sorted order, so
    // each file is opened a single time.
    std::set<std::string> names;
    for (const auto field : weightMap) {
        std::string_view shard;
        if (field.value.get(shard)) throw CheckpointError(index, "\"weight_map\" must map tensor names to file names");
        // An index must not reach outside its folder.
        const fs::path name(shard);
        // A name with a directory part, such as "a/b", differs from its own filename. "." and ".."
        // equal theirs, so they need their own tests.
        if (name.empty() || name != name.filename() || shard == "." || shard == "..") {
            throw CheckpointError(index, "the shard \"" + std::string(shard) + "\" is not a file beside the index");
        }
        names.emplace(shard);
    }
    if (names.empty()) throw CheckpointError(index, "\"weight_map\" names no shard");
    std::vector<fs::path> files;
    for (const auto& name : names) files.push_back(index.parent_path() / name);
    return files;
}

HuggingFaceCheckpoint HuggingFaceCheckpoint::read(const fs::path& directory) {
    const auto geometry = readGeometry(directory / "config.json");

    const auto tokenizer = TokenizerFacts::read(directory);
    // A smaller tokenizer is accepted, but a larger one would yield ids for which the model has no
    // embedding row.
    if (tokenizer.vocabularySize > geometry.vocabSize) {
        throw CheckpointError(directory / "tokenizer.json",
                              "the tokenizer has " + std::to_string(tokenizer.vocabularySize) +
                                  " tokens, more than the model's vocab_size " + std::to_string(geometry.vocabSize));
    }
    // Only its presence is checked here, so that its absence is reported before any conversion
    // starts.
    if (!isReadableFile(directory / "tokenizer_config.json")) {
        throw CheckpointError(directory / "tokenizer_config.json", "the file is missing");
    }

    // Weights are opened only after the small files have passed their checks.
    HuggingFaceCheckpoint checkpoint(directory, openWeights(directory));
    checkpoint.geometry_ = geometry;
    checkpoint.prompt_ = tokenizer.prompt;
    // The embedding, not a tokenizer that may lack its timestamp tokens, tells the model's languages.
    checkpoint.prompt_.multilingual = geometry.vocabSize != englishOnlyVocabularySize;
    const auto generationConfig = directory / "generation_config.json";
    // Recorded separately, because an empty head list alone cannot tell an absent file from one
    // that names no heads.
    checkpoint.hasGenerationConfig_ = fs::exists(generationConfig);
    if (checkpoint.hasGenerationConfig_) checkpoint.alignmentHeads_ = readAlignmentHeads(generationConfig, geometry);
    // Runs before the checkpoint is handed out, so a missing or misshapen tensor fails here and
    // not halfway through writing a folder.
    checkpoint.checkTensors();
    return checkpoint;
}

const TensorEntry& HuggingFaceCheckpoint::entryFor(const ExpectedTensor& expected) const {
    // Checkpoints may store names without the leading "model.", so "model.encoder.x" is also
    // sought as "encoder.x". The six characters are cut off unchecked, so expected names must
    // start with that prefix.
    const auto unprefixed = std::string_view(expected.name).substr(std::string_view("model.").size());
    // The first shard holding either name decides: a wrong shape or type there is an error, and
    // later shards are not consulted.
    for (const auto& shard : shards_) {
        auto found = shard.find(expected.name);
        if (!found) found = shard.find(unprefixed);
        if (!found) continue;
        const TensorEntry& entry = found->get();
        if (entry.shape != expected.shape) {
            throw CheckpointError(shard.path(), "tensor \"" + expected.name + "\" has the wrong shape for this config.json");
        }
        if (entry.dtype != "F32" && entry.dtype != "F16") {
            throw CheckpointError(shard.path(), "tensor \"" + expected.name + "\" is " + entry.dtype + ", not F32 or F16");
        }
        return entry;
    }
    // With several shards no single one is to blame, so the error names the index instead.
    const auto weights = shards_.size() == 1 ? shards_.front().path() : directory_ / shardIndexName;
    throw CheckpointError(weights, "tensor \"" + expected.name + "\" is missing");
}

// The returned entries are discarded; the calls matter for the exceptions entryFor throws.
void HuggingFaceCheckpoint::checkTensors() const {
    for (const auto& expected : Platform::ML::Whisper::encoderTensors(geometry_)) entryFor(expected);
    for (const auto& expected : Platform::ML::Whisper::decoderTensors(geometry_)) entryFor(expected);
}

// Half-precision tensors are returned as stored under either precision, so `keepFloat32` affects
// only F32 tensors, which are otherwise narrowed. entryFor has already refused other types, so
// whatever is not F16 here is F32.
TensorData HuggingFaceCheckpoint::tensor(const ExpectedTensor& expected, WeightPrecision precision) const {
    const TensorEntry& entry = entryFor(expected);
    if (entry.dtype == "F16") return elementsOf<Float16>(entry);
    std::vector<float> values = elementsOf<float>(entry);
    if (precision == WeightPrecision::keepFloat32) return values;
    return narrowed(values);
}

}  // namespace Sablon::ModelConversion
