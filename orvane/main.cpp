#include <csignal>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "ProjectVersion.hpp"
#include "orvane/Helper.hpp"
#include "orvane/LanguageChoice.hpp"
#include "orvane/Output.hpp"
#include "orvane/StopSignals.hpp"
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
        std::cout << "orvane " << Project::version << "\nkernels: " << Platform::ML::Primitives::activeKernelsDescription()
                  << "\n";
        return 0;
    }
    for (const auto& unknown : arguments.unknown) {
        orvane::Output::log("warning: ignoring unknown " + std::string(unknown.starts_with('-') ? "option " : "argument ") +
                            unknown);
    }
    if (arguments.language) {
        if (const auto refusal = orvane::languageRefusal(*arguments.language)) orvane::Output::log(*refusal);
    }
    if (arguments.modelFolder.empty()) {
        orvane::Output::emit({{"type", "error"}, {"message", "Missing --model-folder"}});
        return 2;
    }
    // A parent that stops the helper must not lose the utterances it has already sent: the first signal
    // ends input as closing it would, and only a second one gives up on the queue.
    const orvane::StopSignals stopSignals(
        [](int signal) {
            orvane::Output::log(std::string(orvane::StopSignals::name(signal)) +
                                ": finishing the audio received so far, as at end of input");
        },
        [](int signal) {
            orvane::Output::emitAndExit(
                {{"type", "error"},
                 {"message", "Stopped by a second signal (" + std::string(orvane::StopSignals::name(signal)) + ")"}},
                1);
        });
    orvane::Helper helper(
        arguments, STDIN_FILENO,
        [](const orvane::Arguments& parsed) {
            auto transcriber = std::make_unique<orvane::Transcriber>(parsed);
            // Said only when pinned, so that a parent sees the pin was followed.
            if (std::getenv("SABLON_ISA")) orvane::Output::log("kernels: " + Platform::ML::Primitives::activeKernelsDescription());
            if (parsed.language) {
                if (const auto warning = orvane::languageWarning(*parsed.language, transcriber->modelLanguages())) {
                    orvane::Output::log(*warning);
                }
            }
            return transcriber;
        },
        stopSignals.stopDescriptor());
    return helper.run();
}
