// sablon: the engine on the command line.
#include "tools/sablon/Program.hpp"
#include "tools/sablon/SablonProgram.hpp"

int main(int argc, char** argv) {
    tools::sablon::openStandardDescriptors();
    auto console = tools::sablon::standardConsole();
    return tools::sablon::runSablon(tools::sablon::argumentsOf(argc, argv), console);
}
