// Makes the English Whisper vocabulary from GPT-2's encoder.json and vocab.bpe.
#include <iostream>

#include "tools/english-tokenizer/EnglishTokenizer.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: english-tokenizer ENCODER_JSON VOCAB_BPE OUTPUT_FOLDER\n"
                     "  writes tokenizer.json and tokenizer_config.json of the English Whisper vocabulary\n";
        return 2;
    }
    try {
        tools::writeEnglishWhisperTokenizer(tools::Gpt2Vocabulary::read(argv[1], argv[2]), argv[3]);
    } catch (const std::exception& error) {
        std::cerr << "english-tokenizer: " << error.what() << "\n";
        return 1;
    }
    std::cout << "wrote " << argv[3] << "/tokenizer.json and " << argv[3] << "/tokenizer_config.json\n";
    return 0;
}
