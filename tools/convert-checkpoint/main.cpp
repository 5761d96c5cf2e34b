// convert-checkpoint: the `sablon convert` command as a program of its own.
#include "tools/sablon/ModelFolderCommands.hpp"
#include "tools/sablon/Program.hpp"

int main(int argc, char** argv) {
    return tools::sablon::runSingleCommand("convert-checkpoint",
                                           "Converts a Whisper checkpoint in the Hugging Face layout into a model "
                                           "folder.",
                                           tools::sablon::defineConvert, argc, argv);
}
