/*
 * Makes model folders and tokenizer files from the command line: a converted checkpoint, a model
 * with random weights, or an English tokenizer built from GPT-2's files. Each define function
 * binds its options to a settings object that the command's callback shares, because CLI11 fills
 * it only after the function has returned. The callback then does the work and sets the status
 * last, so an exception leaves the status as it was. Both model commands read and describe their
 * input before they write, and list the written files with their sizes at the end.
 */
#include "tools/sablon/ModelFolderCommands.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include "Sablon/ModelConversion/CheckpointConversion.hpp"
#include "Sablon/ModelConversion/FolderReplacement.hpp"
#include "Sablon/ModelConversion/TokenizerFacts.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/english-tokenizer/EnglishTokenizer.hpp"
#include "tools/sablon/Program.hpp"

namespace tools::sablon {

namespace {

// Sizes are read from disk, so the files must be in place by now; file_size throws for a path that
// does not exist.
void listWritten(const std::vector<std::filesystem::path>& files, Console& console) {
    for (const auto& file : files) {
        console.out << "Wrote " << file.string() << " (" << std::filesystem::file_size(file) << " bytes)\n";
    }
}

// The defaults are what a plain "convert" does: no single precision, no int8, prefill model
// included.
struct ConvertSettings {
    std::string checkpoint;
    std::string out;
    bool float32 = false;
    bool int8 = false;
    bool noPrefill = false;
};

void describe(const Sablon::ModelConversion::HuggingFaceCheckpoint& checkpoint, Console& console) {
    const auto& geometry = checkpoint.geometry();
    console.out << "Checkpoint " << checkpoint.directory().string() << ": d_model " << geometry.dModel << ", "
                << geometry.encoderLayers << "+" << geometry.decoderLayers << " layers, " << geometry.numMelBins
                << " mel bins, vocabulary " << geometry.vocabSize
                << (checkpoint.prompt().multilingual ? " (multilingual)" : " (English-only)") << ", "
                << checkpoint.alignmentHeads().size() << " alignment heads\n";
    // Not an error: the conversion goes on, and the line tells the user beforehand what the
    // resulting model will lack.
    if (!checkpoint.hasGenerationConfig()) {
        console.out << "No generation_config.json: the decoder gets no alignment heads (no word timestamps)\n";
    }
}

void convert(const ConvertSettings& settings, Console& console) {
    using namespace Sablon::ModelConversion;
    // Reading comes before the output folder is touched, so a checkpoint that cannot be read
    // leaves an existing model folder alone.
    const auto checkpoint = HuggingFaceCheckpoint::read(settings.checkpoint);
    describe(checkpoint, console);
    ConversionOptions options;
    // Without --float32 the precision stays at the default of ConversionOptions.
    if (settings.float32) options.precision = WeightPrecision::keepFloat32;
    // The flag says what to leave out and the option what to include, hence the negation;
    // makeModel does the same.
    options.includePrefill = !settings.noPrefill;
    options.int8Weights = settings.int8;
    listWritten(convertCheckpoint(checkpoint, settings.out, options), console);
}

struct MakeModelSettings {
    std::string geometry;
    std::string tokenizer;
    std::string out;
    std::uint64_t seed = 0;
    // Absent means the geometry's own number of mel bins, so no special value is needed for "not
    // given".
    std::optional<std::int64_t> melBins;
    bool noPrefill = false;
    bool noAlignmentHeads = false;
    bool int8 = false;
};

// The option takes a word but only a bool is kept: the check refuses everything except "int8", so
// the callback need not look at its argument. The bool is bound by reference and must live until
// parsing is over, which the shared settings of both callers ensure.
void defineQuantize(CLI::App& command, bool& int8) {
    command
        .add_option_function<std::string>(
            "--quantize", [&int8](const std::string&) { int8 = true; },
            "int8: store the layers' matrices and the token embeddings in int8 with a scale per row (half the size)")
        ->check(CLI::IsMember({"int8"}));
}

// Follows CLI11's rule for check functions: an empty string accepts the value, and other text is
// the error message. Passing it here is what lets makeModel use the geometry without testing it.
std::string checkGeometry(const std::string& name) {
    return ModelFolder::namedGeometry(name) ? std::string() : "unknown geometry \"" + name + "\"";
}

void makeModel(const MakeModelSettings& settings, Console& console) {
    ModelFolder::RandomModelFolderOptions options;
    // Dereferenced without a test because checkGeometry has already refused names that give no
    // geometry. A new caller of makeModel would have to check the name itself.
    options.geometry = *ModelFolder::namedGeometry(settings.geometry);
    // Must follow the assignment above, which would otherwise overwrite the number: large-v3 with
    // --mel-bins 80 keeps its other sizes and gets 80 bins.
    if (settings.melBins) options.geometry.numMelBins = *settings.melBins;
    options.seed = settings.seed;
    options.tokenizerDirectory = settings.tokenizer;
    options.includePrefill = !settings.noPrefill;
    options.int8Weights = settings.int8;
    // Sets a value that is present but empty, which differs from leaving the option unset: it asks
    // for no heads at all.
    if (settings.noAlignmentHeads) options.alignmentHeads.emplace();
    // Read for the vocabulary size and the language kind printed below. A tokenizer folder that
    // cannot be read also fails here, before anything is written.
    const auto tokenizer = Sablon::ModelConversion::TokenizerFacts::read(options.tokenizerDirectory);
    console.out << "Geometry " << settings.geometry << ": d_model " << options.geometry.dModel << ", "
                << options.geometry.encoderLayers << " layers, " << options.geometry.numMelBins
                << " mel bins, vocabulary " << tokenizer.vocabularySize
                << (tokenizer.prompt.multilingual ? " (multilingual)" : " (English-only)") << ", seed " << settings.seed
                << "\n";
    // The model is written to the folder that replaceModelFolder passes in, not straight to
    // settings.out, so the function must use its `into` argument. That keeps an existing model
    // until the new one has been written.
    listWritten(Sablon::ModelConversion::replaceModelFolder(
                    settings.out, [&](const auto& into) { return ModelFolder::makeRandomModelFolder(into, options); }),
                console);
}

struct EnglishTokenizerSettings {
    std::string encoderJson;
    std::string vocabBpe;
    std::string out;
};

}  // namespace

void defineConvert(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<ConvertSettings>();
    // One setting with two spellings, by position or as --checkpoint; either satisfies the
    // requirement. The output folder works the same way.
    command.add_option("CHECKPOINT_DIR,--checkpoint", settings->checkpoint,
                       "checkpoint folder: config.json, model.safetensors, generation_config.json, tokenizer.json, "
                       "tokenizer_config.json")
        ->required()
        ->check(CLI::ExistingDirectory);
    command.add_option("OUT_DIR,--out", settings->out,
                       "the model folder to write; an existing one is replaced once the conversion has succeeded, a "
                       "folder holding anything else is refused")
        ->required();
    command.add_flag("--float32", settings->float32, "keep single-precision weights (default: half precision)");
    defineQuantize(command, settings->int8);
    command.add_flag("--no-prefill", settings->noPrefill, "leave out the TextDecoderContextPrefill model");
    command.callback([settings, &console, &status] {
        convert(*settings, console);
        status = success;
    });
}

void defineMakeModel(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<MakeModelSettings>();
    command.add_option("--geometry", settings->geometry,
                       "tiny, base, small, medium, large-v3, or test-<width> (2 layers, 2 heads)")
        ->required()
        ->check(checkGeometry);
    command.add_option("--tokenizer", settings->tokenizer, "folder with tokenizer.json and tokenizer_config.json")
        ->required()
        ->check(CLI::ExistingDirectory);
    command.add_option("--out", settings->out,
                       "the model folder to write; an existing one is replaced once it is written, a folder holding "
                       "anything else is refused")
        ->required();
    // The help shows the member's initial value, 0, as the default, so changing that initializer
    // changes the help too.
    command.add_option("--seed", settings->seed, "seed of the weights")->capture_default_str();
    // Both ends count: 1 and 512 are accepted, while 0 and 513 are usage errors raised before
    // makeModel runs.
    command.add_option("--mel-bins", settings->melBins, "mel bins instead of the geometry's (80 or 128)")
        ->check(CLI::Range(1, 512));
    command.add_flag("--no-prefill", settings->noPrefill, "leave out the TextDecoderContextPrefill model");
    command.add_flag("--no-alignment-heads", settings->noAlignmentHeads,
                     "a decoder without the alignment_heads_weights output");
    defineQuantize(command, settings->int8);
    command.callback([settings, &console, &status] {
        makeModel(*settings, console);
        status = success;
    });
}

void defineEnglishTokenizer(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<EnglishTokenizerSettings>();
    command.add_option("ENCODER_JSON", settings->encoderJson, "GPT-2's encoder.json")->required()->check(CLI::ExistingFile);
    command.add_option("VOCAB_BPE", settings->vocabBpe, "GPT-2's vocab.bpe")->required()->check(CLI::ExistingFile);
    command.add_option("OUTPUT_FOLDER", settings->out, "where tokenizer.json and tokenizer_config.json go")->required();
    command.callback([settings, &console, &status] {
        // The vocabulary is read in full as an argument before the writer is entered, so
        // unreadable input files leave the output folder untouched.
        writeEnglishWhisperTokenizer(Gpt2Vocabulary::read(settings->encoderJson, settings->vocabBpe), settings->out);
        console.out << "wrote " << settings->out << "/tokenizer.json and " << settings->out << "/tokenizer_config.json\n";
        status = success;
    });
}

}  // namespace tools::sablon
