#include <csignal>
#include <unistd.h>

#include "orvane/Helper.hpp"
#include "orvane/Output.hpp"
#include "orvane/Transcriber.hpp"

int main(int argc, char** argv) {
    // A closed pipe must end writes with an error, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto arguments = orvane::Arguments::parse({argv, argv + argc});
    if (arguments.modelFolder.empty()) {
        orvane::Output::emit({{"type", "error"}, {"message", "Missing --model-folder"}});
        return 2;
    }
    orvane::Helper helper(arguments, STDIN_FILENO, [](const orvane::Arguments& parsed) {
        return std::make_unique<orvane::Transcriber>(parsed);
    });
    return helper.run();
}
