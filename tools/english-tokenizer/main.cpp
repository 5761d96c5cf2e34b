// english-tokenizer: makes the English Whisper vocabulary from GPT-2's encoder.json and vocab.bpe.
#include "tools/sablon/ModelFolderCommands.hpp"
#include "tools/sablon/Program.hpp"

int main(int argc, char** argv) {
    return tools::sablon::runSingleCommand("english-tokenizer",
                                           "Writes tokenizer.json and tokenizer_config.json of the English Whisper "
                                           "vocabulary.",
                                           tools::sablon::defineEnglishTokenizer, argc, argv);
}
