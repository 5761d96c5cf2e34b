// make-golden-model-folder: writes the model folder the numerical reference computes goldens for.

#include <exception>
#include <iostream>

#include "tools/reference/GoldenModelFolder.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: make-golden-model-folder TOKENIZER_DIR OUT_DIR\n";
        return 2;
    }
    try {
        for (const auto& file : tools::Reference::makeGoldenModelFolder(argv[2], argv[1])) {
            std::cout << "Wrote " << file.string() << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "make-golden-model-folder: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
