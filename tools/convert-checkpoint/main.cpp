// convert-checkpoint: turns a Hugging Face Whisper checkpoint into a model folder.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/convert-checkpoint/CheckpointConversion.hpp"

namespace {

using namespace tools::ConvertCheckpoint;

constexpr std::string_view usage =
    "Usage: convert-checkpoint --checkpoint DIR --out DIR [options]\n"
    "\n"
    "Converts a Whisper checkpoint in the Hugging Face layout (config.json, model.safetensors,\n"
    "generation_config.json, tokenizer.json, tokenizer_config.json) into a model folder with the\n"
    "MelSpectrogram, AudioEncoder, TextDecoder and TextDecoderContextPrefill models.\n"
    "\n"
    "  --checkpoint DIR   the checkpoint directory\n"
    "  --out DIR          the model folder to write; an existing one is replaced once the\n"
    "                     conversion has succeeded\n"
    "  --float32          keep single-precision weights as they are (default: half precision)\n"
    "  --no-prefill       leave out the TextDecoderContextPrefill model\n"
    "  --help             show this text\n";

struct Arguments {
    std::string checkpoint;
    std::string out;
    ConversionOptions options;
    bool help = false;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") arguments.help = true;
        else if (option == "--checkpoint") arguments.checkpoint = value();
        else if (option == "--out") arguments.out = value();
        else if (option == "--float32") arguments.options.precision = WeightPrecision::keepFloat32;
        else if (option == "--no-prefill") arguments.options.includePrefill = false;
        else throw std::invalid_argument("unknown option " + std::string(option));
    }
    if (!arguments.help && (arguments.checkpoint.empty() || arguments.out.empty())) {
        throw std::invalid_argument("--checkpoint and --out are required");
    }
    return arguments;
}

void describe(const HuggingFaceCheckpoint& checkpoint) {
    const auto& geometry = checkpoint.geometry();
    std::cout << "Checkpoint " << checkpoint.directory().string() << ": d_model " << geometry.dModel << ", "
              << geometry.encoderLayers << "+" << geometry.decoderLayers << " layers, " << geometry.numMelBins
              << " mel bins, vocabulary " << geometry.vocabSize
              << (checkpoint.prompt().multilingual ? " (multilingual)" : " (English-only)") << ", "
              << checkpoint.alignmentHeads().size() << " alignment heads\n";
    if (!checkpoint.hasGenerationConfig()) {
        std::cout << "No generation_config.json: the decoder gets no alignment heads (no word timestamps)\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        arguments = parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "convert-checkpoint: " << error.what() << "\n\n" << usage;
        return 2;
    }
    if (arguments.help) {
        std::cout << usage;
        return 0;
    }
    try {
        const auto checkpoint = HuggingFaceCheckpoint::read(arguments.checkpoint);
        describe(checkpoint);
        for (const auto& file : convertCheckpoint(checkpoint, arguments.out, arguments.options)) {
            std::cout << "Wrote " << file.string() << " (" << std::filesystem::file_size(file) << " bytes)\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "convert-checkpoint: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
