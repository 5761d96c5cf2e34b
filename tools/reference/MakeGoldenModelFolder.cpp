// make-golden-model-folder: writes the model folder the numerical reference computes goldens for.

#include <exception>
#include <iostream>
#include <string_view>

#include "tools/reference/GoldenModelFolder.hpp"

int main(int argc, char** argv) {
    // The count is tested first, so argv[3] is read only when it exists. A fourth argument other
    // than --eager-end leads to the usage text and status 2.
    const bool eagerEnd = argc == 4 && std::string_view(argv[3]) == "--eager-end";
    if (argc != 3 && !eagerEnd) {
        std::cerr << "Usage: make-golden-model-folder TOKENIZER_DIR OUT_DIR [--eager-end]\n";
        return 2;
    }
    const auto variant = eagerEnd ? tools::Reference::GoldenVariant::eagerEnd : tools::Reference::GoldenVariant::plain;
    try {
        // The command line names the tokenizer first, but the function takes the output folder
        // first, hence the swapped arguments.
        for (const auto& file : tools::Reference::makeGoldenModelFolder(argv[2], argv[1], variant)) {
            std::cout << "Wrote " << file.string() << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "make-golden-model-folder: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
