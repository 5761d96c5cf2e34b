// make-model-folder: the `sablon make-model` command as a program of its own.
#include "tools/sablon/ModelFolderCommands.hpp"
#include "tools/sablon/Program.hpp"

// Nothing is parsed here: defineMakeModel supplies the command, the shared runner gets the raw
// arguments, and what it returns becomes the exit status.
int main(int argc, char** argv) {
    return tools::sablon::runSingleCommand("make-model-folder",
                                           "Writes a Whisper model folder (MelSpectrogram, AudioEncoder, TextDecoder "
                                           "and TextDecoderContextPrefill) with seeded random weights; English-only "
                                           "or multilingual follows the tokenizer.",
                                           tools::sablon::defineMakeModel, argc, argv);
}
