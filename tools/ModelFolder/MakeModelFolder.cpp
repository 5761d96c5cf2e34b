// make-model-folder: writes a Whisper model folder with seeded random weights.

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/TokenizerFacts.hpp"

namespace {

using namespace tools::ModelFolder;

constexpr std::string_view usage =
    "Usage: make-model-folder --geometry NAME --tokenizer DIR --out DIR [options]\n"
    "\n"
    "Writes a Whisper model folder (MelSpectrogram, AudioEncoder, TextDecoder and\n"
    "TextDecoderContextPrefill .mlmodelc directories plus the tokenizer files) with\n"
    "seeded random weights. English-only or multilingual follows the tokenizer.\n"
    "\n"
    "  --geometry NAME     tiny, base, small, medium, large-v3, or test-<width> (2 layers, 2 heads)\n"
    "  --tokenizer DIR     folder with tokenizer.json and tokenizer_config.json\n"
    "  --out DIR           the model folder to write (created when missing)\n"
    "  --seed N            seed of the weights (default 0)\n"
    "  --mel-bins N        number of mel bins instead of the geometry's (80 or 128)\n"
    "  --no-prefill        leave out the TextDecoderContextPrefill model\n"
    "  --no-alignment-heads  a decoder without the alignment_heads_weights output\n"
    "  --help              show this text\n";

struct Arguments {
    std::string geometry;
    std::string tokenizer;
    std::string out;
    std::uint64_t seed = 0;
    std::optional<std::int64_t> melBins;
    bool includePrefill = true;
    bool alignmentHeads = true;
    bool help = false;
};

template <typename Number>
Number number(std::string_view option, std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument(std::string(option) + " needs a number, not \"" + std::string(text) + "\"");
    }
    return value;
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") arguments.help = true;
        else if (option == "--geometry") arguments.geometry = value();
        else if (option == "--tokenizer") arguments.tokenizer = value();
        else if (option == "--out") arguments.out = value();
        else if (option == "--seed") arguments.seed = number<std::uint64_t>(option, value());
        else if (option == "--mel-bins") arguments.melBins = number<std::int64_t>(option, value());
        else if (option == "--no-prefill") arguments.includePrefill = false;
        else if (option == "--no-alignment-heads") arguments.alignmentHeads = false;
        else throw std::invalid_argument("unknown option " + std::string(option));
    }
    if (arguments.help) return arguments;
    if (arguments.geometry.empty() || arguments.tokenizer.empty() || arguments.out.empty()) {
        throw std::invalid_argument("--geometry, --tokenizer and --out are required");
    }
    return arguments;
}

RandomModelFolderOptions options(const Arguments& arguments) {
    const auto geometry = namedGeometry(arguments.geometry);
    if (!geometry) throw std::invalid_argument("unknown geometry \"" + arguments.geometry + "\"");
    RandomModelFolderOptions options;
    options.geometry = *geometry;
    if (arguments.melBins) {
        if (*arguments.melBins <= 0 || *arguments.melBins > 512) throw std::invalid_argument("--mel-bins out of range");
        options.geometry.numMelBins = *arguments.melBins;
    }
    options.seed = arguments.seed;
    options.tokenizerDirectory = arguments.tokenizer;
    options.includePrefill = arguments.includePrefill;
    if (!arguments.alignmentHeads) options.alignmentHeads.emplace();
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    RandomModelFolderOptions folderOptions;
    try {
        arguments = parse(argc, argv);
        if (arguments.help) {
            std::cout << usage;
            return 0;
        }
        folderOptions = options(arguments);
    } catch (const std::exception& error) {
        std::cerr << "make-model-folder: " << error.what() << "\n\n" << usage;
        return 2;
    }
    try {
        const auto tokenizer = TokenizerFacts::read(folderOptions.tokenizerDirectory);
        std::cout << "Geometry " << arguments.geometry << ": d_model " << folderOptions.geometry.dModel << ", "
                  << folderOptions.geometry.encoderLayers << " layers, " << folderOptions.geometry.numMelBins
                  << " mel bins, vocabulary " << tokenizer.vocabularySize
                  << (tokenizer.prompt.multilingual ? " (multilingual)" : " (English-only)") << ", seed "
                  << arguments.seed << "\n";
        for (const auto& file : makeRandomModelFolder(arguments.out, folderOptions)) {
            std::cout << "Wrote " << file.string() << " (" << std::filesystem::file_size(file) << " bytes)\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "make-model-folder: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
