#include <csignal>
#include <iostream>
#include <unistd.h>

#include "ProjectVersion.hpp"
#include "orvane/Helper.hpp"
#include "orvane/LanguageChoice.hpp"
#include "orvane/Output.hpp"
#include "orvane/Transcriber.hpp"

int main(int argc, char** argv) {
    // A closed pipe must end writes with an error, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto arguments = orvane::Arguments::parse({argv, argv + argc});
    if (arguments.helpRequested) {
        std::cout << orvane::Arguments::usage();
        return 0;
    }
    if (arguments.versionRequested) {
        std::cout << "orvane " << Project::version << "\n";
        return 0;
    }
    for (const auto& unknown : arguments.unknown) {
        orvane::Output::log("warning: ignoring unknown " + std::string(unknown.starts_with('-') ? "option " : "argument ") +
                            unknown);
    }
    if (arguments.modelFolder.empty()) {
        orvane::Output::emit({{"type", "error"}, {"message", "Missing --model-folder"}});
        return 2;
    }
    orvane::Helper helper(
        arguments, STDIN_FILENO,
        [](const orvane::Arguments& parsed) {
            auto transcriber = std::make_unique<orvane::Transcriber>(parsed);
            if (parsed.language) {
                if (const auto warning = orvane::languageWarning(*parsed.language, transcriber->modelLanguages())) {
                    orvane::Output::log(*warning);
                }
            }
            return transcriber;
        });
    return helper.run();
}
