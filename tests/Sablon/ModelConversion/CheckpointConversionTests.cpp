/*
 * Checks the conversion of a Hugging Face Whisper checkpoint into a folder of models. Each test
 * builds a small fake checkpoint in scratch space, may damage or reconfigure it, and then reads
 * and converts it. Good conversions are compared with a folder made directly from the same seed,
 * or with the source tensors. Bad ones must throw an error that points at the cause, and the tests
 * that look at the output folder then expect it not to exist. The last tests cover which existing
 * folders a conversion may replace.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <functional>
#include <sys/stat.h>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"
#include "Sablon/ModelConversion/CheckpointConversion.hpp"
#include "Sablon/ModelConversion/CheckpointError.hpp"
#include "Sablon/ModelConversion/FakeCheckpoint.hpp"
#include "Sablon/ModelConversion/NotWhisperCheckpoint.hpp"

namespace fs = std::filesystem;
using namespace Sablon::ModelConversion;
using Platform::ML::ModelFiles::SafetensorsFile;

namespace {

const char* const modelNames[] = {"MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"};

std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Compares tensor by tensor, so a mismatch names the tensor instead of just saying that two files
// differ. The name lists are asserted equal first, because the lookups below dereference their
// result. An ASSERT here leaves this helper but not the calling test.
void expectSameTensors(const fs::path& actualFile, const fs::path& expectedFile) {
    const SafetensorsFile actual(actualFile);
    const SafetensorsFile expected(expectedFile);
    ASSERT_EQ(actual.names(), expected.names()) << actualFile;
    for (const auto& name : expected.names()) {
        const auto& left = actual.find(name)->get();
        const auto& right = expected.find(name)->get();
        EXPECT_EQ(left.dtype, right.dtype) << name;
        EXPECT_EQ(left.shape, right.shape) << name;
        // Must stop on a difference in size, since memcmp reads the right-hand length from both
        // buffers.
        ASSERT_EQ(left.bytes.size(), right.bytes.size()) << name;
        EXPECT_EQ(std::memcmp(left.bytes.data(), right.bytes.data(), left.bytes.size()), 0) << name;
    }
}

// Reads the checkpoint from disk at each call, so changes a test makes to the files after building
// it take effect.
std::vector<fs::path> convert(const FakeCheckpoint& checkpoint, const ConversionOptions& options = {}) {
    return convertCheckpoint(HuggingFaceCheckpoint::read(checkpoint.directory()), checkpoint.outputFolder(), options);
}

}  // namespace

TEST(CheckpointConversion, WritesWhatTheSeededMakerWritesForTheSameWeights) {
    struct Case {
        const char* name;
        FakeCheckpoint::Options options;
    };
    // The same weights are stored in different ways, yet the expected folder depends just on the
    // number of decoder layers. Storage type, name prefix and sharding must therefore leave no
    // trace in the output. The last row has one shard and one decoder layer.
    const Case cases[] = {
        {"float32", {FakeCheckpoint::Storage::float32, true, {}}},
        {"float16", {FakeCheckpoint::Storage::float16, true, {}}},
        {"names without model. prefix", {FakeCheckpoint::Storage::float32, false, {}}},
        {"three shards and an index", {FakeCheckpoint::Storage::float16, true, {}, 3}},
        {"fewer decoder than encoder layers", {FakeCheckpoint::Storage::float32, true, {}, 1, 1}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const FakeCheckpoint checkpoint(testCase.options);
        const auto written = convert(checkpoint);
        EXPECT_EQ(written.size(), 9u);  // four model.json, three weights, two tokenizer files

        tools::ModelFolder::RandomModelFolderOptions maker;
        // The maker has to be told the alignment heads that the conversion finds in the
        // checkpoint: heads 0 and 1 of the last decoder layer. With one decoder layer that is
        // layer 0.
        const auto lastLayer = static_cast<int>(testCase.options.decoderLayers - 1);
        maker.geometry = FakeCheckpoint::geometry(testCase.options.decoderLayers);
        // Sharing the seed is what makes the maker's random weights equal to the checkpoint's;
        // with another seed no tensor would match.
        maker.seed = FakeCheckpoint::seed;
        maker.tokenizerDirectory = checkpoint.directory();
        maker.alignmentHeads = Platform::ML::Whisper::AlignmentHeads{{lastLayer, 0}, {lastLayer, 1}};
        const fs::path expected = checkpoint.scratch() / "made";
        tools::ModelFolder::makeRandomModelFolder(expected, maker);

        for (const char* model : modelNames) {
            const auto directory = std::string(model) + ".mlmodelc";
            EXPECT_EQ(readText(checkpoint.outputFolder() / directory / "model.json"),
                      readText(expected / directory / "model.json"))
                << model;
            // The mel model has no weights file to compare, which is why there are four model.json
            // files but three sets of weights.
            if (std::string(model) != "MelSpectrogram") {
                expectSameTensors(checkpoint.outputFolder() / directory / "weights.safetensors",
                                  expected / directory / "weights.safetensors");
            }
            // Matching the maker's files does not show that they can be used, so each model is
            // loaded as well.
            EXPECT_NO_THROW(Platform::ML::Model::load(checkpoint.outputFolder() / directory)) << model;
        }
        EXPECT_EQ(readText(checkpoint.outputFolder() / "tokenizer_config.json"),
                  readText(checkpoint.directory() / "tokenizer_config.json"));
    }
}

TEST(CheckpointConversion, Float32OptionKeepsSinglePrecisionWeights) {
    const FakeCheckpoint checkpoint;
    ConversionOptions options;
    options.precision = WeightPrecision::keepFloat32;
    options.includePrefill = false;
    const auto written = convert(checkpoint, options);
    EXPECT_FALSE(fs::exists(checkpoint.outputFolder() / "TextDecoderContextPrefill.mlmodelc"));
    const SafetensorsFile encoder(checkpoint.outputFolder() / "AudioEncoder.mlmodelc" / "weights.safetensors");
    const SafetensorsFile source(checkpoint.directory() / "model.safetensors");
    // Looks the converted names up in the source unchanged, so this also relies on the encoder's
    // tensors keeping their checkpoint names.
    for (const auto& name : encoder.names()) {
        const auto& converted = encoder.find(name)->get();
        const auto& original = source.find(name)->get();
        EXPECT_EQ(converted.dtype, "F32") << name;
        ASSERT_EQ(converted.bytes.size(), original.bytes.size()) << name;
        EXPECT_EQ(std::memcmp(converted.bytes.data(), original.bytes.data(), original.bytes.size()), 0) << name;
    }
    // Loading the decoder shows that the runtime takes single-precision weights too, not just the
    // converter.
    EXPECT_NO_THROW(Platform::ML::Model::load(checkpoint.outputFolder() / "TextDecoder.mlmodelc"));
}

namespace {

// Replaces the first occurrence of `from` in the file's bytes with `to` of the same length.
void patchFile(const fs::path& file, const std::string& from, const std::string& to) {
    std::string bytes = readText(file);
    const auto at = bytes.find(from);
    // Fails when the text to replace is not there; otherwise the checkpoint would stay intact and
    // the test would blame the converter for accepting it.
    ASSERT_NE(at, std::string::npos) << from;
    // Equal lengths matter for the weights: a safetensors file starts with the length of its
    // header, and the header gives offsets into the data, so a shift would cause a different error
    // from the intended one.
    bytes.replace(at, from.size(), to);
    // The temporary stream is closed at the end of the statement, so the new bytes are in the file
    // before the conversion reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Cut to half, a weights file loses tensor data. Cut to 20 bytes, it keeps the 8-byte header
// length and just 12 bytes of the header itself.
void truncateFile(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

}  // namespace

TEST(CheckpointConversion, RefusesUnreadableCheckpointsNamingTheFileAndWritingNothing) {
    // A row damages a fresh checkpoint in one way, then gives the file the error must name and a
    // piece of the reason it must contain.
    struct Case {
        const char* name;
        std::function<void(const FakeCheckpoint&)> damage;
        const char* file;
        const char* reason;
    };
    // The rows go through the inputs in turn: config, weights, generation config, tokenizer. In
    // the integer row, I32 is as wide as F32, so sizes and offsets still agree and the type is the
    // one thing wrong.
    const Case cases[] = {
        {"config missing", [](auto& c) { fs::remove(c.directory() / "config.json"); }, "config.json", "cannot be read"},
        {"config not JSON", [](auto& c) { c.writeText("config.json", "{\"d_model\": "); }, "config.json", "not valid JSON"},
        {"config not an object", [](auto& c) { c.writeText("config.json", "[1, 2]"); }, "config.json", "not a JSON object"},
        {"config lacks a size", [](auto& c) { patchFile(c.directory() / "config.json", "\"d_model\"", "\"d_modex\""); },
         "config.json", "\"d_model\" is missing"},
        {"config size not an integer",
         [](auto& c) { c.writeText("config.json", c.configJson("\"d_model\": \"wide\"")); }, "config.json", "d_model"},
        {"heads do not divide the width",
         [](auto& c) { c.writeText("config.json", c.configJson("\"decoder_attention_heads\": 3")); }, "config.json",
         "multiple of the attention heads"},
        {"weights missing", [](auto& c) { fs::remove(c.directory() / "model.safetensors"); }, "model.safetensors",
         "and so is model.safetensors.index.json"},
        {"weights truncated",
         [](auto& c) { truncateFile(c.directory() / "model.safetensors", fs::file_size(c.directory() / "model.safetensors") / 2); },
         "model.safetensors", ""},
        {"weights header cut", [](auto& c) { truncateFile(c.directory() / "model.safetensors", 20); }, "model.safetensors", ""},
        {"weights header lies about its length",
         [](auto& c) { patchFile(c.directory() / "model.safetensors", readText(c.directory() / "model.safetensors").substr(0, 8),
                                 std::string("\xff\xff\xff\x00\x00\x00\x00\x00", 8)); },
         "model.safetensors", ""},
        {"integer weights", [](auto& c) { patchFile(c.directory() / "model.safetensors", "\"F32\"", "\"I32\""); },
         "model.safetensors", "not F32 or F16"},
        {"generation config malformed",
         [](auto& c) { c.writeText("generation_config.json", R"({"alignment_heads": [[1, "x"]]})"); },
         "generation_config.json", "[layer, head] pairs"},
        {"alignment head outside the decoder",
         [](auto& c) { c.writeText("generation_config.json", R"({"alignment_heads": [[2, 0]]})"); },
         "generation_config.json", "outside the decoder"},
        {"tokenizer missing", [](auto& c) { fs::remove(c.directory() / "tokenizer.json"); }, "tokenizer.json", ""},
        {"tokenizer config missing", [](auto& c) { fs::remove(c.directory() / "tokenizer_config.json"); },
         "tokenizer_config.json", "missing"},
        {"tokenizer larger than the vocabulary",
         [](auto& c) { c.writeText("config.json", c.configJson("\"vocab_size\": 50")); }, "tokenizer.json",
         "more than the model's vocab_size"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const FakeCheckpoint checkpoint;
        testCase.damage(checkpoint);
        try {
            convert(checkpoint);
            ADD_FAILURE() << "converted a damaged checkpoint";
        } catch (const std::exception& error) {
            const std::string message = error.what();
            // The message must hold the full path and not just the file's name, so that a user
            // with several checkpoints knows which one is meant.
            EXPECT_NE(message.find((checkpoint.directory() / testCase.file).string()), std::string::npos) << message;
            EXPECT_NE(message.find(testCase.reason), std::string::npos) << message;
        }
        // Even damage in the tokenizer files, the last rows of the table, must leave no partly
        // written folder behind.
        EXPECT_FALSE(fs::exists(checkpoint.outputFolder()));
    }
}

TEST(CheckpointConversion, ShardIndexesThatReachOutsideOrMissAShardAreRefused) {
    struct Case {
        const char* name;
        std::string index;
        const char* reason;
    };
    // Shard names come from the index and are joined to the checkpoint's folder, so a name with a
    // parent step or an absolute path would make the converter open files elsewhere. The first row
    // uses a proper shard name after the parent step, so the location must be what is refused.
    const Case cases[] = {
        {"a path that leaves the folder", R"({"weight_map": {"a": "../model-00001-of-00002.safetensors"}})",
         "not a file beside the index"},
        {"an absolute path", R"({"weight_map": {"a": "/etc/passwd"}})", "not a file beside the index"},
        {"no weight map", R"({"metadata": {}})", "\"weight_map\" is missing"},
        {"an empty weight map", R"({"weight_map": {}})", "names no shard"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeCheckpoint::Options options;
        options.shards = 2;
        const FakeCheckpoint checkpoint(options);
        // Overwrites the valid index of a two-shard checkpoint; the shards themselves stay intact,
        // so the index is the only possible cause.
        checkpoint.writeText("model.safetensors.index.json", testCase.index);
        try {
            convert(checkpoint);
            ADD_FAILURE() << "converted with a bad index";
        } catch (const CheckpointError& error) {
            // The error must blame the index and not the shard path it mentions. Any other
            // exception type is not caught here and fails the test.
            EXPECT_EQ(error.file(), checkpoint.directory() / "model.safetensors.index.json");
            EXPECT_NE(std::string(error.what()).find(testCase.reason), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(checkpoint.outputFolder()));
    }
    // A shard the index names but the folder lacks.
    FakeCheckpoint::Options options;
    options.shards = 2;
    const FakeCheckpoint checkpoint(options);
    fs::remove(checkpoint.directory() / "model-00002-of-00002.safetensors");
    // Accepts any exception, since this case fixes that the conversion fails but not which layer
    // reports it.
    EXPECT_THROW(convert(checkpoint), std::exception);
}

TEST(CheckpointConversion, AnotherKindOfModelIsNotAWhisperCheckpoint) {
    // The second config has no model_type at all: a missing type is refused in the same way as a
    // foreign one.
    for (const auto* config : {R"({"model_type": "wav2vec2", "d_model": 64})", R"({"d_model": 64})"}) {
        SCOPED_TRACE(config);
        const FakeCheckpoint checkpoint;
        checkpoint.writeText("config.json", config);
        try {
            convert(checkpoint);
            ADD_FAILURE() << "converted another kind of model";
        } catch (const NotWhisperCheckpoint& error) {
            const std::string message = error.what();
            // The message has to fit on one line, path included, so that it can be shown as it is.
            EXPECT_EQ(message.find('\n'), std::string::npos);
            EXPECT_NE(message.find(checkpoint.directory().string() + " is not a Whisper checkpoint"), std::string::npos)
                << message;
        }
    }
}

TEST(CheckpointConversion, RefusesMissingAndMisshapenTensors) {
    {
        FakeCheckpoint::Options options;
        // Takes out a single bias from the second decoder layer; one absent tensor is enough to
        // refuse the whole checkpoint.
        options.omittedTensors = {"model.decoder.layers.1.encoder_attn.v_proj.bias"};
        const FakeCheckpoint checkpoint(options);
        // The inner catch looks at the message and throws the same exception on, so EXPECT_THROW
        // can still check its type. Without the rethrow the test would fail although the error was
        // right.
        EXPECT_THROW(
            {
                try {
                    convert(checkpoint);
                } catch (const CheckpointError& error) {
                    EXPECT_NE(std::string(error.what()).find("encoder_attn.v_proj.bias\" is missing"), std::string::npos);
                    throw;
                }
            },
            CheckpointError);
    }
    {
        // A config that disagrees with the stored tensors.
        const FakeCheckpoint checkpoint;
        // The stored tensors keep the shapes they were made with, so the new feed-forward width
        // contradicts them and the shape check has to notice.
        checkpoint.writeText("config.json", checkpoint.configJson("\"encoder_ffn_dim\": 128"));
        EXPECT_THROW(convert(checkpoint), CheckpointError);
        EXPECT_FALSE(fs::exists(checkpoint.outputFolder()));
    }
}

// A missing generation config is allowed, unlike a malformed one. The decoder is then written
// without the alignment output, and callers can tell by looking for that output in the model's
// description.
TEST(CheckpointConversion, WithoutGenerationConfigTheDecoderHasNoAlignmentHeads) {
    const FakeCheckpoint checkpoint;
    fs::remove(checkpoint.directory() / "generation_config.json");
    const auto read = HuggingFaceCheckpoint::read(checkpoint.directory());
    EXPECT_FALSE(read.hasGenerationConfig());
    convertCheckpoint(read, checkpoint.outputFolder(), {});
    const auto decoder = Platform::ML::Model::load(checkpoint.outputFolder() / "TextDecoder.mlmodelc");
    EXPECT_FALSE(decoder.description().outputDescriptionsByName.contains("alignment_heads_weights"));
}

TEST(CheckpointConversion, ReplacesAModelFolderAsAWholeAndNothingElse) {
    const FakeCheckpoint checkpoint;
    const auto folder = checkpoint.outputFolder();
    convert(checkpoint);
    ASSERT_TRUE(fs::exists(folder / "TextDecoderContextPrefill.mlmodelc"));
    ConversionOptions withoutPrefill;
    withoutPrefill.includePrefill = false;
    // The second conversion goes to the same folder without the prefill model. The one left by the
    // first run must disappear, which writing file by file over the old folder would not achieve.
    const auto written = convert(checkpoint, withoutPrefill);
    EXPECT_FALSE(fs::exists(folder / "TextDecoderContextPrefill.mlmodelc"));
    for (const auto& file : written) EXPECT_TRUE(fs::exists(file)) << file;
    // A written file lies in a model's directory inside the folder, so two steps up must give the
    // final folder and not some temporary place the files were prepared in.
    EXPECT_EQ(written.front().parent_path().parent_path(), folder);

    // The result has the user's umask, like any folder they make.
    const auto mode = fs::status(folder).permissions();
    // umask can be read only by setting it, so it is set to 0 and put back at once; it applies to
    // the whole process.
    const ::mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022, for example, the folder must have mode 0755. A folder first created as
    // private and then moved into place would fail here.
    EXPECT_EQ(static_cast<::mode_t>(mode), 0777 & ~mask);

    // A folder holding anything a model folder does not hold is the user's: it stays as it was.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> fill;
    } usersFolders[] = {
        {"only the user's file", [](const fs::path&) {}},
        {"the user's file and one model",
         [](const fs::path& other) { fs::create_directories(other / "TextDecoder.mlmodelc"); }},
        {"the user's file and an unknown model",
         [](const fs::path& other) { fs::create_directories(other / "Mine.mlmodelc"); }},
    };
    for (const auto& testCase : usersFolders) {
        SCOPED_TRACE(testCase.name);
        const auto other = checkpoint.scratch() / "notes";
        // The rows share one path, so what the previous row left is cleared first.
        fs::remove_all(other);
        fs::create_directories(other);
        std::ofstream(other / "keep.txt") << "mine";
        testCase.fill(other);
        // The checkpoint itself is fine here and the destination is the problem, hence
        // invalid_argument.
        EXPECT_THROW(convertCheckpoint(HuggingFaceCheckpoint::read(checkpoint.directory()), other, {}),
                     std::invalid_argument);
        // The refusal must come before anything is removed, so the file still has its content.
        EXPECT_EQ(readText(other / "keep.txt"), "mine");
    }
}

TEST(CheckpointConversion, RefusesToWriteIntoTheCheckpointItself) {
    const FakeCheckpoint checkpoint;
    // A conversion replaces its output folder as a whole, so with the checkpoint as the
    // destination it would destroy its own source.
    EXPECT_THROW(convertCheckpoint(HuggingFaceCheckpoint::read(checkpoint.directory()), checkpoint.directory(), {}),
                 std::invalid_argument);
}
