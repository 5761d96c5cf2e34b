/*
 * Tests the making of model folders with random weights, from the weight generator up to the
 * command-line program. The generator and the tokenizer facts are checked directly against fixed
 * numbers. makeRandomModelFolder then writes into a temporary directory, and its files are read
 * back with the manifest and safetensors readers. The last test runs the built program through a
 * shell and judges it by exit status and output.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "Platform/ML/ModelFiles/ModelManifest.hpp"
#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"
#include "Sablon/ModelConversion/TokenizerFacts.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/SeededWeights.hpp"

namespace tools::ModelFolder {
namespace {

namespace fs = std::filesystem;
using Platform::ML::Float16;
using namespace Sablon::ModelConversion;

const fs::path fixtures = FENDRAL_FIXTURES;

// Mixes the raw 16 bits of each value into the hash by xor and multiplication, so a changed bit or
// a changed order shows, as would a zero that changes its sign.
std::uint64_t checksum(const std::vector<Float16>& values) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto value : values) {
        std::uint16_t bits;
        // Copies the bits as they are; a cast would convert the number instead.
        std::memcpy(&bits, &value, sizeof bits);
        hash = (hash ^ bits) * 0x100000001b3ULL;
    }
    return hash;
}

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp writes the chosen name over the X's, so it needs a modifiable string of our own.
        auto pattern = (fs::temp_directory_path() / "model-folder-writer-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        // The overload with an error code doesn't throw on a failed removal, which matters in a
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The status is the exit code, or -1 when the program did not exit normally.
struct Run {
    int status;
    std::string output;
};

// Standard error is joined to standard output, so a case can look for its text without knowing
// which stream carries it. The arguments reach the shell unquoted, so a path with a space would be
// split.
Run runMaker(const std::string& arguments) {
    const auto command = std::string(MAKE_MODEL_FOLDER) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer{};
    while (const auto read = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), read);
    // pclose waits for the program and returns a wait status, not the exit code itself. The loop
    // above has read to the end by then, so the program is not cut off while writing.
    const auto status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ModelFolderWriterTests, SeededWeightsAreFixedBitForBit) {
    // These checksums pin the generator: models made for tests and goldens must never change.
    const SeededWeights weights(1);
    EXPECT_EQ(checksum(weights({"model.decoder.layers.0.fc1.weight", {256, 64}})), 6349164035855146278ULL);
    EXPECT_EQ(checksum(weights({"model.decoder.layer_norm.weight", {64}})), 1670445713997565021ULL);
    // Same name and shape, other seed: the values must differ.
    EXPECT_NE(checksum(SeededWeights(2)({"model.decoder.layers.0.fc1.weight", {256, 64}})),
              checksum(weights({"model.decoder.layers.0.fc1.weight", {256, 64}})));
}

// The tensor's name selects the distribution: a layer norm's weight centres on 1, its bias and the
// other weights on 0.
TEST(ModelFolderWriterTests, SeededWeightsHaveTheIntendedScale) {
    const SeededWeights weights(3);
    const struct {
        const char* name;
        double mean;
        double deviation;
    } cases[] = {
        {"model.encoder.layers.0.fc1.weight", 0.0, 0.02},
        {"model.encoder.layers.0.final_layer_norm.weight", 1.0, 0.1},
        {"model.encoder.layers.0.final_layer_norm.bias", 0.0, 0.02},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto values = weights({testCase.name, {100, 100}});
        double sum = 0.0, squares = 0.0;
        for (const auto value : values) sum += static_cast<double>(value);
        const double mean = sum / static_cast<double>(values.size());
        for (const auto value : values) squares += (static_cast<double>(value) - mean) * (static_cast<double>(value) - mean);
        // With 10,000 independent values the mean strays by about deviation / 100, so deviation /
        // 20 allows five times that. For a deviation of 0.02 the tolerance is 0.001.
        EXPECT_NEAR(mean, testCase.mean, testCase.deviation / 20);
        EXPECT_NEAR(std::sqrt(squares / static_cast<double>(values.size())), testCase.deviation, testCase.deviation / 20);
    }
}

// The token ids shift with the vocabulary: the multilingual one has each id one higher than the
// English one, and v3 moves only transcribe and translate up once more. A wrong offset would
// therefore show in at least one row.
TEST(ModelFolderWriterTests, TokenizerFactsOfTheThreeVocabularies) {
    const struct {
        const char* tokenizer;
        std::int64_t vocabularySize, endOfText, startOfTranscript, transcribe, translate;
        bool multilingual;
    } cases[] = {
        {"whisper-en-tokenizer", 51864, 50256, 50257, 50358, 50357, false},
        {"whisper-multilingual-tokenizer", 51865, 50257, 50258, 50359, 50358, true},
        {"whisper-v3-tokenizer", 51866, 50257, 50258, 50360, 50359, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.tokenizer);
        const auto facts = TokenizerFacts::read(fixtures / testCase.tokenizer);
        EXPECT_EQ(facts.vocabularySize, testCase.vocabularySize);
        EXPECT_EQ(facts.endOfText, testCase.endOfText);
        EXPECT_EQ(facts.prompt.startOfTranscript, testCase.startOfTranscript);
        EXPECT_EQ(facts.prompt.transcribe, testCase.transcribe);
        EXPECT_EQ(facts.prompt.translate, testCase.translate);
        EXPECT_EQ(facts.prompt.multilingual, testCase.multilingual);
    }
}

// Reads the written decoder back: the tokenizer supplies the 51864 rows of the embedding and the
// geometry its width of 32.
TEST(ModelFolderWriterTests, WritesEveryModelAndTheTokenizer) {
    const TemporaryDirectory directory;
    RandomModelFolderOptions options;
    options.geometry = namedGeometry("test-32").value();
    options.tokenizerDirectory = fixtures / "whisper-en-tokenizer";
    const auto written = makeRandomModelFolder(directory.path(), options);
    EXPECT_EQ(written.size(), 9u);
    for (const auto& file : written) EXPECT_TRUE(fs::is_regular_file(file)) << file;

    const auto decoder = directory.path() / "TextDecoder.mlmodelc";
    const auto manifest = Platform::ML::ModelFiles::ModelManifest::read(decoder / "model.json");
    EXPECT_EQ(manifest.hyperParameters.at("vocab_size"), 51864);
    EXPECT_EQ(manifest.alignmentHeads, (Platform::ML::Whisper::AlignmentHeads{{1, 0}, {1, 1}}));
    const Platform::ML::ModelFiles::SafetensorsFile weights(decoder / "weights.safetensors");
    EXPECT_EQ(weights.find("model.decoder.embed_tokens.weight")->get().shape, (Platform::ML::MultiArray::Shape{51864, 32}));
    // The encoder's weights must not end up in the decoder's file.
    EXPECT_FALSE(weights.find("model.encoder.conv1.weight"));

    // Written again without the prefill model, none is left behind.
    options.includePrefill = false;
    // Uses the same directory on purpose: the prefill model of the first run is there to be
    // removed.
    makeRandomModelFolder(directory.path(), options);
    EXPECT_FALSE(fs::exists(directory.path() / "TextDecoderContextPrefill.mlmodelc"));
}

// Status 2 stands for arguments that are refused, 1 for a run that fails later. So a tokenizer
// folder that doesn't exist gives 2, and one without tokenizer.json gives 1.
TEST(ModelFolderWriterTests, CommandLine) {
    const TemporaryDirectory directory;
    const TemporaryDirectory users;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program runs.
    std::ofstream(users.path() / "notes.txt") << "mine";
    const auto tokenizer = (fixtures / "whisper-multilingual-tokenizer").string();
    const struct {
        const char* name;
        std::string arguments;
        int status;
        const char* outputPart;
    } cases[] = {
        {"help", "--help", 0, "usage: make-model-folder"},
        {"unknown geometry", "--geometry huge --tokenizer " + tokenizer + " --out " + directory.path().string(), 2,
         "unknown geometry \"huge\""},
        {"missing output", "--geometry test-32 --tokenizer " + tokenizer, 2, "--out is required"},
        {"bad seed", "--geometry test-32 --seed x --tokenizer " + tokenizer + " --out " + directory.path().string(), 2,
         "--seed"},
        {"missing tokenizer folder", "--geometry test-32 --tokenizer /nonexistent --out " + directory.path().string(), 2,
         "/nonexistent"},
        {"tokenizer folder without tokenizer", "--geometry test-32 --tokenizer " + directory.path().string() +
         " --out " + (directory.path() / "out").string(), 1, "tokenizer.json"},
        {"writes a folder", "--geometry test-32 --seed 4 --tokenizer " + tokenizer + " --out " + directory.path().string(),
         0, "TextDecoder.mlmodelc/weights.safetensors"},
        {"replaces a model folder", "--geometry test-32 --seed 5 --tokenizer " + tokenizer + " --out " +
         directory.path().string(), 0, "TextDecoder.mlmodelc/weights.safetensors"},
        {"keeps a folder of the user's", "--geometry test-32 --tokenizer " + tokenizer + " --out " +
         users.path().string(), 1, "not part of a model folder"},
    };
    // The order of the cases matters, as they share `directory`: it serves as the folder without a
    // tokenizer before "writes a folder" fills it, and "replaces a model folder" needs it filled.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto run = runMaker(testCase.arguments);
        EXPECT_EQ(run.status, testCase.status) << run.output;
        EXPECT_NE(run.output.find(testCase.outputPart), std::string::npos) << run.output;
    }
    // The refusal has to come before anything is deleted, so the user's file is still there.
    EXPECT_TRUE(fs::exists(users.path() / "notes.txt"));
}

}  // namespace
}  // namespace tools::ModelFolder
