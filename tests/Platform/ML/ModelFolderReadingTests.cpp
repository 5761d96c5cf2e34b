/*
 * Checks how model directories are read from disk: what a good one yields, how a damaged one is
 * refused, and how a loaded model judges its inputs. Each test builds a temporary folder of small
 * random models and goes through Model::load. The damage test copies a model, spoils the copy in
 * one way and expects a ModelLoadError whose path and message point to the culprit. The small
 * writers at the top do the spoiling, down to safetensors files whose length field or entries
 * contradict their contents. The other tests look at declared shapes, equal results from half and
 * single precision weights, and refused predictions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"
#include "Platform/ML/ModelFiles/SafetensorsWriter.hpp"
#include "Platform/ML/Support/TemporaryModelFolder.hpp"

namespace Platform::ML {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed at the end of the statement and a load
// that follows sees the whole text. Binary mode keeps the bytes exact, which the safetensors
// helpers rely on.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Reads the bytes unformatted, so zeros and line ends survive. A file that cannot be opened gives
// an empty string, which replaceInFile then reports as text not found.
std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// A safetensors file from a header and data written as given, so that the header may lie.
void writeSafetensors(const fs::path& file, const std::string& header, std::size_t dataBytes,
                      std::uint64_t claimedHeaderLength = 0) {
    // Zero stands for "tell the truth", so a claimed length of zero cannot be written with this
    // helper.
    const std::uint64_t length = claimedHeaderLength ? claimedHeaderLength : header.size();
    std::string bytes(8, '\0');
    // The length field is eight bytes, lowest byte first: 300 is 0x12c and becomes 2c 01 followed
    // by six zeros. Shifting writes the same bytes whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    writeText(file, bytes + header + std::string(dataBytes, '\0'));
}

// Changes the first occurrence only. In a safetensors file the replacement must be as long as the
// text it replaces, because the length field in front of the header is not rewritten.
void replaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
    auto text = readText(file);
    const auto position = text.find(from);
    // Without this check a renamed key in the writer would leave the file intact and the case
    // would test nothing. A failed ASSERT leaves this helper only; the calling test goes on,
    // already marked as failed.
    ASSERT_NE(position, std::string::npos) << from;
    writeText(file, text.replace(position, from.size(), to));
}

void replaceByFifo(const fs::path& file) {
    // mkfifo fails when the path already exists, so the regular file has to go first.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
}

// Replaces the encoder's weights with a file holding only conv1.weight, under the given entry.
void writeConv1Only(const fs::path& file, const std::string& entry, std::size_t dataBytes) {
    // The header length is the true one here, so the loader gets as far as the entry and the case
    // tests that entry alone.
    writeSafetensors(file, "{\"model.encoder.conv1.weight\":" + entry + "}", dataBytes);
}

// One way to spoil a model. An empty faultyFile means that the error must name the directory
// itself; messagePart is only a fragment, so the rest of the wording may change freely.
struct CorruptionCase {
    const char* name;
    const char* model;  // the model directory to load and corrupt
    const char* faultyFile;
    std::function<void(const fs::path& directory)> corrupt;
    const char* messagePart;
};

// Runs each case on its own fresh copy and checks three things: the path the error carries, the
// reason in its message, and that the message also contains the path.
TEST(ModelFolderReadingTests, CorruptFilesFailWithAnErrorNamingTheFile) {
    const CorruptionCase cases[] = {
        {"missing directory", "AudioEncoder", "", [](const fs::path& d) { fs::remove_all(d); }, "does not exist"},
        {"a file, not a directory", "AudioEncoder", "",
         [](const fs::path& d) {
             // The directory must be gone before a plain file can take its name.
             fs::remove_all(d);
             writeText(d, "model");
         },
         "not a model directory"},
        {"missing model.json", "AudioEncoder", "model.json", [](const fs::path& d) { fs::remove(d / "model.json"); },
         "cannot be opened"},
        {"model.json not JSON", "AudioEncoder", "model.json", [](const fs::path& d) { writeText(d / "model.json", "{\"formatVersion\": 1,"); },
         "not valid JSON"},
        {"unknown kind", "AudioEncoder", "model.json",
         [](const fs::path& d) { replaceInFile(d / "model.json", "\"audioEncoder\"", "\"vocoder\""); }, "unknown model kind"},
        {"newer format", "AudioEncoder", "model.json",
         [](const fs::path& d) { replaceInFile(d / "model.json", "\"formatVersion\": 1", "\"formatVersion\": 2"); },
         "not supported"},
        {"unknown weight precision", "AudioEncoder", "model.json",
         [](const fs::path& d) { replaceInFile(d / "model.json", "\"inputs\"", "\"weightPrecision\": \"int4\", \"inputs\""); },
         "unknown weight precision \"int4\""},
        {"missing hyper-parameter", "AudioEncoder", "model.json",
         [](const fs::path& d) { replaceInFile(d / "model.json", "\"encoder_layers\"", "\"encoder_layer\""); },
         "\"encoder_layers\" is missing"},
        {"feature shape disagrees with the hyper-parameters", "TextDecoder", "model.json",
         [](const fs::path& d) { replaceInFile(d / "model.json", "51865", "51000"); }, "\"logits\" does not match"},
        {"alignment head outside the decoder", "TextDecoder", "model.json",
         [](const fs::path& d) { replaceInFile(d / "model.json", "\"alignmentHeads\": [", "\"alignmentHeads\": [[9, 0],"); },
         "outside the decoder"},
        {"model.json a FIFO", "AudioEncoder", "model.json", [](const fs::path& d) { replaceByFifo(d / "model.json"); },
         "not a regular file"},
        {"missing weights", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) { fs::remove(d / "weights.safetensors"); }, "cannot be opened"},
        // Nothing ever writes to it: opening it for reading must not wait for a writer.
        {"weights a FIFO", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) { replaceByFifo(d / "weights.safetensors"); }, "not a regular file"},
        {"weights a directory", "TextDecoder", "weights.safetensors",
         [](const fs::path& d) {
             fs::remove(d / "weights.safetensors");
             fs::create_directory(d / "weights.safetensors");
         },
         "not a regular file"},
        {"shorter than its length field", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) { writeText(d / "weights.safetensors", "abc"); }, "too short"},
        {"header length beyond the file", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) { writeSafetensors(d / "weights.safetensors", "{}", 0, 1u << 30); }, "exceeds the file"},
        {"header not JSON", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) { writeSafetensors(d / "weights.safetensors", "{\"a\":", 0); }, "not a JSON object"},
        {"truncated data", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) { fs::resize_file(d / "weights.safetensors", fs::file_size(d / "weights.safetensors") / 2); },
         "beyond the"},
        {"offsets beyond the file", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) {
             // The offsets claim 30720000 bytes where only 30720 follow the header, so the entry
             // reaches far past the end of the file.
             writeConv1Only(d / "weights.safetensors",
                            R"({"dtype":"F16","shape":[64,80,3],"data_offsets":[0,30720000]})", 30720);
         },
         "beyond the"},
        {"offsets that disagree with the shape", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) {
             // F16 takes two bytes a value, so the shape needs 64 · 80 · 3 · 2 = 30720 bytes,
             // while the offsets span 100. Both lie within the file; only comparing them with each
             // other shows the conflict.
             writeConv1Only(d / "weights.safetensors", R"({"dtype":"F16","shape":[64,80,3],"data_offsets":[0,100]})", 30720);
         },
         "100 bytes for shape [64, 80, 3]"},
        {"unknown dtype", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) {
             writeConv1Only(d / "weights.safetensors", R"({"dtype":"Q4","shape":[64,80,3],"data_offsets":[0,30720]})", 30720);
         },
         "unknown dtype"},
        {"dtype the model cannot use", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) {
             // BF16 also takes two bytes a value, so offsets and shape agree and the type itself
             // is the only thing left to refuse.
             writeConv1Only(d / "weights.safetensors", R"({"dtype":"BF16","shape":[64,80,3],"data_offsets":[0,30720]})", 30720);
         },
         "not F16 or F32"},
        {"misshapen tensor", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) {
             // Swapping 64 and 80 keeps the element count and so the byte count. Only a comparison
             // with the shape the model expects can notice it.
             writeConv1Only(d / "weights.safetensors", R"({"dtype":"F16","shape":[80,64,3],"data_offsets":[0,30720]})", 30720);
         },
         "has shape [80, 64, 3], expected [64, 80, 3]"},
        {"missing tensor", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) {
             // This entry is entirely correct, so loading gets past conv1.weight and must stop at
             // the bias, which the file lacks.
             writeConv1Only(d / "weights.safetensors", R"({"dtype":"F16","shape":[64,80,3],"data_offsets":[0,30720]})", 30720);
         },
         "\"model.encoder.conv1.bias\" is missing"},
        {"negative dimension", "AudioEncoder", "weights.safetensors",
         [](const fs::path& d) {
             writeConv1Only(d / "weights.safetensors", R"({"dtype":"F16","shape":[-64,80,3],"data_offsets":[0,30720]})", 30720);
         },
         "invalid shape"},
        {"missing decoder tensor", "TextDecoder", "weights.safetensors",
         [](const fs::path& d) {
             // The new name has the same length as the old one, so the header length and the data
             // offsets stay right and one tensor merely goes missing.
             replaceInFile(d / "weights.safetensors", "model.decoder.layers.1.fc2.bias", "model.decoder.layers.1.fc2.bia_");
         },
         "\"model.decoder.layers.1.fc2.bias\" is missing"},
    };
    // The folder is made once for all cases, which works because they spoil copies and leave its
    // models untouched.
    const Testing::TemporaryModelFolder folder;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto original = folder.model(testCase.model);
        const auto directory = folder.path() / (std::string("corrupt-") + testCase.model + ".mlmodelc");
        // Cases for the same model share this path, so whatever the previous one left there, be it
        // a directory, a plain file or nothing, is cleared before copying.
        fs::remove_all(directory);
        fs::copy(original, directory);
        testCase.corrupt(directory);
        // Other exception types are not caught here: they would end the test as a failure, since
        // callers are promised a ModelLoadError. ADD_FAILURE does not stop the loop, so the
        // remaining cases still run.
        try {
            Model::load(directory);
            ADD_FAILURE() << "loaded";
        } catch (const ModelLoadError& error) {
            // Looks at the first character to tell an empty name. Appending an empty name would
            // add a trailing separator, and the path would no longer equal the directory.
            const auto expected = *testCase.faultyFile ? directory / testCase.faultyFile : directory;
            EXPECT_EQ(error.file(), expected);
            EXPECT_NE(std::string(error.what()).find(testCase.messagePart), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(error.file().string()), std::string::npos) << error.what();
        }
    }
}

// Compares the declared features with the default geometry. The 128 channels of the caches are the
// width of 64 times two layers; the last axis is 224 for the whole cache, 1 for a single update
// and 3 for the prefill. A missing feature makes at() throw, which fails the test as well.
TEST(ModelFolderReadingTests, LoadsEveryModelOfAFolderWithItsFeatures) {
    const Testing::TemporaryModelFolder folder;
    const auto decoder = Model::load(folder.model("TextDecoder"));
    const auto& outputs = decoder.description().outputDescriptionsByName;
    EXPECT_EQ(outputs.at("logits").multiArrayConstraint->shape, (MultiArray::Shape{1, 1, 51865}));
    EXPECT_EQ(outputs.at("key_cache_updates").multiArrayConstraint->shape, (MultiArray::Shape{1, 128, 1, 1}));
    EXPECT_TRUE(outputs.contains("alignment_heads_weights"));
    EXPECT_EQ(decoder.description().inputDescriptionsByName.at("key_cache").multiArrayConstraint->shape,
              (MultiArray::Shape{1, 128, 1, 224}));
    const auto prefill = Model::load(folder.model("TextDecoderContextPrefill"));
    EXPECT_EQ(prefill.description().outputDescriptionsByName.at("key_cache_prefill").multiArrayConstraint->shape,
              (MultiArray::Shape{1, 128, 1, 3}));
    EXPECT_NO_THROW(Model::load(folder.model("MelSpectrogram")));
    EXPECT_NO_THROW(Model::load(folder.model("AudioEncoder")));
}

// Widening a half to a float loses nothing, so both files describe the same weights and the
// outputs must match bit for bit. The first prediction has to be made before the weights are
// replaced.
TEST(ModelFolderReadingTests, ReadsSingleAndHalfPrecisionWeightsAlike) {
    const Testing::TemporaryModelFolder folder;
    const auto directory = folder.model("AudioEncoder");
    const auto mel = MultiArray({1, 80, 1, 3000}, MultiArrayDataType::float16);
    const auto before = Model::load(directory).predict({{"melspectrogram_features", mel}}).at("encoder_output_embeds");

    // The same weights stored as float32 give the same model.
    ModelFiles::SafetensorsWriter writer;
    const ModelFiles::SafetensorsFile halves(directory / "weights.safetensors");
    for (const auto& name : halves.names()) {
        const auto& entry = halves.find(name)->get();
        // Takes two bytes a value, so the encoder's tensors must all be stored as F16 for this
        // conversion to hold. The bytes are copied out because the view into the file need not be
        // aligned for Float16.
        std::vector<Float16> values(entry.bytes.size() / 2);
        std::memcpy(values.data(), entry.bytes.data(), entry.bytes.size());
        writer.add(name, std::vector<float>(values.begin(), values.end()), entry.shape);
    }
    writer.write(directory / "weights32.safetensors");
    // `halves` is still alive, so the new file is written beside the old one and renamed over it
    // instead of being written into the file that is being read.
    fs::rename(directory / "weights32.safetensors", directory / "weights.safetensors");
    const auto after = Model::load(directory).predict({{"melspectrogram_features", mel}}).at("encoder_output_embeds");
    // The counts must agree first, or memcmp could read past the end of the second array.
    ASSERT_EQ(before.count(), after.count());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.byteCount()), 0);
}

// One loaded encoder serves all cases, so a refused prediction must also leave the model able to
// judge the next call.
TEST(ModelFolderReadingTests, PredictionRejectsInputsThatDoNotFit) {
    const Testing::TemporaryModelFolder folder;
    const auto encoder = Model::load(folder.model("AudioEncoder"));
    // Each case departs in one respect only. The wrong type has the right shape, and the wrong
    // shape holds the same 240000 values with one axis fewer, so a check of the element count
    // alone would let it through.
    const struct {
        const char* name;
        FeatureMap inputs;
        const char* messagePart;
    } cases[] = {
        {"missing", {}, "\"melspectrogram_features\" is missing"},
        {"wrong type", {{"melspectrogram_features", MultiArray({1, 80, 1, 3000}, MultiArrayDataType::float32)}},
         "is float32, the model expects float16"},
        {"wrong shape", {{"melspectrogram_features", MultiArray({1, 80, 3000}, MultiArrayDataType::float16)}},
         "has shape [1, 80, 3000], the model expects [1, 80, 1, 3000]"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            encoder.predict(testCase.inputs);
            ADD_FAILURE() << "predicted";
        } catch (const PredictionError& error) {
            EXPECT_NE(std::string(error.what()).find(testCase.messagePart), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace Platform::ML
